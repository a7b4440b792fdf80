// The controller's SPI flash through the flash commands: read, erase by 4096-byte sector,
// program that can only clear bits, and the pseudo-firmware image it starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "sim/controller_model.hpp"
#include "sim_test_bench.hpp"

namespace raid::sim {
namespace {

using testing::Bench;
using testing::LongPacket;
using testing::Packet;
using testing::Sector;
using testing::ShortPacket;
using testing::SpiErase;
using testing::SpiProgram;
using testing::SpiRead;

std::vector<std::uint8_t> ReadBlock(Bench& bench, std::uint16_t block) {
    const Sector reply = bench.Answer(SpiRead(block));
    EXPECT_EQ(reply[48], 0x20);
    return {reply.begin() + 80, reply.begin() + 208};
}

TEST(SimFlash, StartsWithTheSeededImageAndItsHeader) {
    Bench bench;
    const auto flash = bench.disks.enclosure(1)->flash().bytes();
    ASSERT_EQ(flash.size(), 512u * 1024);
    const auto first = ReadBlock(bench, 1);  // bytes 0x80-0xFF
    EXPECT_TRUE(std::equal(first.begin(), first.end(), flash.begin() + 128));
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "RUVO");
    EXPECT_EQ(first[0x95 - 0x80], DefaultEnclosure().flash.type_code);
    EXPECT_EQ(flash[64 * 1024], 0xFF);  // beyond the image the flash is erased

    // Same seed, same image; another seed, another image.
    Scenario other = DefaultScenario();
    other.disks[1].enclosure->flash.seed = 99;
    Bench same;
    Bench different(other);
    EXPECT_TRUE(std::ranges::equal(same.disks.enclosure(1)->flash().bytes(), flash));
    EXPECT_FALSE(std::ranges::equal(different.disks.enclosure(1)->flash().bytes(), flash));
}

TEST(SimFlash, EraseClearsTheWholeSectorAndProgramOnlyClearsBits) {
    Bench bench;
    constexpr std::uint16_t kBlock = 0x0045;  // inside the sector of blocks 0x40-0x5F
    constexpr std::size_t kSectorStart = 0x40 * 128;
    constexpr std::size_t kSectorEnd = 0x60 * 128;
    const auto flash = bench.disks.enclosure(1)->flash().bytes();
    const std::vector<std::uint8_t> before(flash.begin(), flash.end());
    ASSERT_FALSE(std::all_of(before.begin() + kSectorStart, before.begin() + kSectorEnd,
                             [](std::uint8_t b) { return b == 0xFF; }));
    ASSERT_EQ(bench.Answer(SpiErase(kBlock))[48], 0x20);
    for (std::size_t i = 0; i < flash.size(); ++i) {
        const bool erased = i >= kSectorStart && i < kSectorEnd;
        ASSERT_EQ(flash[i], erased ? 0xFF : before[i]) << "flash byte 0x" << std::hex << i;
    }

    std::vector<std::uint8_t> first(128);
    std::iota(first.begin(), first.end(), std::uint8_t{0x80});
    first[10] = first[11] = 0x00;  // equal neighbours need their separator
    ASSERT_EQ(bench.Answer(SpiProgram(kBlock, first))[48], 0x20);
    EXPECT_EQ(ReadBlock(bench, kBlock), first);

    // Programming again without an erase ANDs the new data into the old.
    std::vector<std::uint8_t> second(128, 0x0F);
    ASSERT_EQ(bench.Answer(SpiProgram(kBlock, second))[48], 0x20);
    std::vector<std::uint8_t> expected(128);
    std::transform(first.begin(), first.end(), second.begin(), expected.begin(),
                   [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a & b); });
    EXPECT_EQ(ReadBlock(bench, kBlock), expected);
}

// Like a real SPI NOR the chip ignores the address bits above its size: block numbers beyond
// the flash land on the blocks at the start, so erasing 0x82000 bytes of a 512 KiB flash erases
// its first two sectors once more.
TEST(SimFlash, AddressesBeyondTheFlashWrapAround) {
    Bench bench;
    const auto flash = bench.disks.enclosure(1)->flash().bytes();
    const std::vector<std::uint8_t> start(flash.begin(), flash.begin() + 128);
    EXPECT_EQ(ReadBlock(bench, 4096), start);    // 0x80000 is 0
    EXPECT_EQ(ReadBlock(bench, 0xF000), start);  // the highest address bits are dropped too

    for (std::uint16_t block = 0; block < 0x82000 / 128; block += 32) {
        ASSERT_EQ(bench.Answer(SpiErase(block))[48], 0x20) << "block " << block;
    }
    EXPECT_TRUE(std::ranges::all_of(flash, [](std::uint8_t b) { return b == 0xFF; }));

    std::vector<std::uint8_t> data(128, 0x5A);
    ASSERT_EQ(bench.Answer(SpiProgram(0x1003, data))[48], 0x20);  // 0x80180 is 0x180
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x180));
    EXPECT_EQ(ReadBlock(bench, 3), data);
}

// The chip's size comes from the scenario; the image and the wrap-around follow it.
TEST(SimFlash, SizeFromTheScenario) {
    for (const std::uint32_t size : {64u * 1024, 8u * 1024 * 1024}) {
        Scenario scenario = DefaultScenario();
        scenario.disks[1].enclosure->flash.size = size;
        Bench bench(scenario);
        const auto flash = bench.disks.enclosure(1)->flash().bytes();
        ASSERT_EQ(flash.size(), size);
        EXPECT_EQ(std::string(flash.begin() + 0x80, flash.begin() + 0x84), "RUVO");
        if (size < SimFlash::kMaxSize) {  // the largest chip takes every block number
            const std::vector<std::uint8_t> block_1(flash.begin() + 128, flash.begin() + 256);
            EXPECT_EQ(ReadBlock(bench, static_cast<std::uint16_t>(size / 128 + 1)), block_1)
                << "flash of " << size << " bytes";
        }
    }
    for (const std::uint32_t size : {0u, 32u * 1024, 96u * 1024, 16u * 1024 * 1024}) {
        EXPECT_FALSE(SimFlash::ValidSize(size)) << size;
    }
}

}  // namespace
}  // namespace raid::sim
