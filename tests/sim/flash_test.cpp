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

Packet SpiRead(std::uint16_t block) {
    return ShortPacket(0x20, 0x01, static_cast<std::uint8_t>(block >> 8),
                       static_cast<std::uint8_t>(block));
}

Packet SpiErase(std::uint16_t block) {
    Packet packet = ShortPacket(0x23, 0x01, static_cast<std::uint8_t>(block >> 8),
                                static_cast<std::uint8_t>(block));
    packet.header = testing::kEraseHeader;
    return packet;
}

Packet SpiProgram(std::uint16_t block, std::vector<std::uint8_t> data) {
    return LongPacket(0x25, 0x01, static_cast<std::uint8_t>(block >> 8),
                      static_cast<std::uint8_t>(block), std::move(data));
}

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

TEST(SimFlash, AddressesBeyondTheFlashFail) {
    Bench bench;
    const auto before = std::vector<std::uint8_t>(bench.disks.enclosure(1)->flash().bytes().begin(),
                                                  bench.disks.enclosure(1)->flash().bytes().end());
    EXPECT_EQ(bench.Answer(SpiRead(4095))[48], 0x20);  // the last block
    for (const Packet& packet : {SpiRead(4096), SpiErase(4096), SpiProgram(0xFFFF, {})}) {
        EXPECT_EQ(bench.Answer(packet)[48], 0xD0)
            << "command 0x" << std::hex << int{packet.command[0]};
    }
    EXPECT_TRUE(std::ranges::equal(bench.disks.enclosure(1)->flash().bytes(), before));
}

}  // namespace
}  // namespace raid::sim
