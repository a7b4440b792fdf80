// Injected flash faults: units that fail every time or a few times, bits that programming cannot
// clear, reads that answer success with other bytes, and a controller that falls silent part way
// through a run of flash commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/controller_model.hpp"
#include "sim_test_bench.hpp"

namespace raid::sim {
namespace {

using testing::Bench;
using testing::Packet;
using testing::ShortPacket;
using testing::SpiErase;
using testing::SpiProgram;
using testing::SpiRead;

// kOk is the status each successful step expects; kBad is what a failing flash unit answers when
// its row sets no status of its own.
constexpr std::uint8_t kOk = 0x20;
constexpr std::uint8_t kBad = 0xD0;

// One command and what must come back: a status, or no reply at all.
struct Step {
    Packet packet;
    // Unset means no reply is expected at all.
    std::optional<std::uint8_t> status;
};

// Every copy holds the same packet and status, so a row can demand, say, nine identical failures.
std::vector<Step> Repeat(const Packet& packet, int times, std::optional<std::uint8_t> status) {
    return std::vector<Step>(static_cast<std::size_t>(times), Step{packet, status});
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

FlashRange Range(std::uint32_t address, std::uint32_t length) {
    return FlashRange{address, length};
}

// Copies count bytes starting at offset at; at + count must not pass the end of all.
std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> all, std::size_t at,
                                std::size_t count) {
    return {all.begin() + static_cast<std::ptrdiff_t>(at),
            all.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

TEST(SimFlashFaults, EachFaultAsTheConsoleSeesIt) {
    struct Case {
        const char* what;
        Faults faults;
        // Commands sent before the faults are set (to prepare the flash).
        std::vector<Step> before;
        // Steps are sent after the faults are set; before-steps go through Answer and dereference
        // their status, so each must carry one.
        std::vector<Step> steps;
        // Checks the flash and the reply to the last step.
        std::function<void(std::span<const std::uint8_t> before,
                           std::span<const std::uint8_t> after, const testing::Sector& last)>
            check;
    };
    const auto faults = [](auto set) {
        Faults f;
        set(f);
        return f;
    };
    // Programming only clears bits, so zeros written over an erased sector show at once whether a
    // block was programmed.
    const std::vector<std::uint8_t> zeros(128, 0x00);
    const Case cases[] = {
        {"a program unit that never programs: the ninth try fails too",
         faults([](Faults& f) { f.flash_program_fails.range = Range(0x2080, 1); }),
         Repeat(SpiErase(0x40), 1, kOk),
         Join({Repeat(SpiProgram(0x41, zeros), 9, kBad), Repeat(SpiProgram(0x42, zeros), 1, kOk)}),
         [](auto, auto after, const auto&) {
             // The erase of block 0x40 covers 0x2000 to 0x2FFF; block 0x41 starts at 0x2080 and
             // block 0x42 at 0x2100. A one-byte fault range inside block 0x41 keeps all 128 of its
             // bytes erased after nine tries, while the next block programs.
             EXPECT_EQ(Bytes(after, 0x2080, 128), std::vector<std::uint8_t>(128, 0xFF));
             EXPECT_EQ(Bytes(after, 0x2100, 128), std::vector<std::uint8_t>(128, 0x00));
         }},
        {"a program unit that fails twice, then programs", faults([](Faults& f) {
             // With times 2 and status 0xE0, the first two programs of the unit answer 0xE0 and
             // the third and fourth succeed.
             f.flash_program_fails.range = Range(0x2080, 128);
             f.flash_program_fails.times = 2;
             f.flash_program_fails.status = 0xE0;
         }),
         Repeat(SpiErase(0x40), 1, kOk),
         Join({Repeat(SpiProgram(0x41, zeros), 2, 0xE0), Repeat(SpiProgram(0x41, zeros), 2, kOk)}),
         [](auto, auto after, const auto&) {
             EXPECT_EQ(Bytes(after, 0x2080, 128), std::vector<std::uint8_t>(128, 0x00));
         }},
        {"an erase that fails at one sector every time; the next sector erases",
         faults([](Faults& f) { f.flash_erase_fails.range = Range(0x0FFF, 1); }),
         {},
         Join({Repeat(SpiErase(0x00), 9, kBad), Repeat(SpiErase(0x20), 1, kOk),
               Repeat(SpiErase(0x1000), 1, kBad)}),  // 0x80000 is sector 0 again
         [](auto before, auto after, const auto&) {
             // Byte 0x0FFF is the last of sector 0: erasing block 0 fails and leaves that sector
             // as it was, block 0x20 at 0x1000 erases sector 1, and block 0x1000 at 0x80000 wraps
             // to sector 0 and fails again.
             EXPECT_EQ(Bytes(after, 0, 0x1000), Bytes(before, 0, 0x1000));
             EXPECT_EQ(Bytes(after, 0x1000, 0x1000), std::vector<std::uint8_t>(0x1000, 0xFF));
         }},
        {"a read that fails once, then reads",
         faults([](Faults& f) {
             // The range 0 to 0x7F is block 0: the read of block 1 lies outside it and does not
             // use up the one failure, which the following read of block 0 then takes.
             f.flash_read_fails.range = Range(0, 0x80);
             f.flash_read_fails.times = 1;
         }),
         {},
         Join(
             {Repeat(SpiRead(1), 1, kOk), Repeat(SpiRead(0), 1, kBad), Repeat(SpiRead(0), 1, kOk)}),
         [](auto before, auto after, const auto& last) {
             EXPECT_TRUE(std::ranges::equal(before, after));
             EXPECT_TRUE(std::equal(last.begin() + 80, last.begin() + 208, before.begin()));
         }},
        {"bits that stay set: programming answers success but cannot clear them",
         faults([](Faults& f) {
             // The two bytes at 0x2090 and 0x2091 keep mask 0x81 set: erased to 0xFF and then
             // programmed with zeros, they end as 0x81, while programming still answers success.
             f.flash_stuck_bits.range = Range(0x2090, 2);
             f.flash_stuck_bits.mask = 0x81;
         }),
         Repeat(SpiErase(0x40), 1, kOk), Repeat(SpiProgram(0x41, zeros), 1, kOk),
         [](auto, auto after, const auto&) {
             std::vector<std::uint8_t> expected(128, 0x00);
             expected[0x10] = expected[0x11] = 0x81;
             EXPECT_EQ(Bytes(after, 0x2080, 128), expected);
         }},
        {"reads that answer success with altered bytes; the flash itself is right",
         faults([](Faults& f) {
             // Byte 0x95 lies in block 1, at offset 0x15 of the data area; each read of it answers
             // with that byte XORed with the mask, while the flash keeps the true value.
             f.flash_altered_reads.range = Range(0x95, 1);
             f.flash_altered_reads.mask = 0xFF;
         }),
         {},
         Repeat(SpiRead(1), 2, kOk),
         [](auto before, auto after, const auto& last) {
             EXPECT_TRUE(std::ranges::equal(before, after));
             std::vector<std::uint8_t> expected = Bytes(before, 0x80, 128);
             expected[0x15] ^= 0xFF;
             EXPECT_EQ(std::vector<std::uint8_t>(last.begin() + 80, last.begin() + 208), expected);
         }},
        {"silent after two flash commands: nothing more is answered, the probe neither",
         faults([](Faults& f) { f.silent_after_flash_commands = 2; }),
         {},
         Join({Repeat(ShortPacket(0x10), 1, kOk), Repeat(SpiRead(0), 1, kOk),
               Repeat(SpiErase(0x40), 1, kOk), Repeat(SpiProgram(0x41, zeros), 1, std::nullopt),
               Repeat(ShortPacket(0x10), 1, std::nullopt)}),
         [](auto, auto after, const auto&) {
             // Command 0x10 is not a flash command, so the read and the erase are the two counted;
             // the program gets no reply and writes nothing, leaving the erased bytes at 0xFF, and
             // the later 0x10 probe is unanswered too.
             EXPECT_EQ(Bytes(after, 0x2080, 128), std::vector<std::uint8_t>(128, 0xFF));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        for (const Step& step : c.before) {
            ASSERT_EQ(bench.Answer(step.packet)[48], *step.status);
        }
        ASSERT_TRUE(bench.disks.SetFaults(1, c.faults));
        // flash is a live view, so after the steps it shows the current bytes, while before is a
        // copy taken once the faults are set.
        const auto flash = bench.disks.enclosure(1)->flash().bytes();
        const std::vector<std::uint8_t> before(flash.begin(), flash.end());
        testing::Sector last{};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const auto reply = bench.Command(step.packet);
            // Stop on a missing or unexpected reply, since the status check dereferences it.
            ASSERT_EQ(reply.has_value(), step.status.has_value()) << "step " << i + 1;
            if (reply) {
                EXPECT_EQ(int{(*reply)[48]}, int{*step.status}) << "step " << i + 1;
                last = *reply;
            }
        }
        c.check(before, flash, last);
    }
}

// New faults start the counts again: a controller that fell silent answers once they are
// cleared, and a unit that failed its times fails them again.
TEST(SimFlashFaults, CountsStartAgainWithNewFaults) {
    Bench bench;
    Faults faults;
    // Silent after zero flash commands: the very first flash read gets no reply.
    faults.silent_after_flash_commands = 0;
    faults.flash_read_fails.range = Range(0, 128);
    faults.flash_read_fails.times = 1;
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    EXPECT_FALSE(bench.Command(SpiRead(0)));
    // Clearing the silence and setting the faults again restarts the read count, so the next read
    // fails once with kBad and the one after succeeds.
    faults.silent_after_flash_commands.reset();
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    EXPECT_EQ(bench.Answer(SpiRead(0))[48], kBad);
    EXPECT_EQ(bench.Answer(SpiRead(0))[48], kOk);
    // Setting the same faults again restarts the count, so the unit that already failed its one
    // time fails again.
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    EXPECT_EQ(bench.Answer(SpiRead(0))[48], kBad);
}

}  // namespace
}  // namespace raid::sim
