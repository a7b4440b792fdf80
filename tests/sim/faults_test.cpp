// Injected faults of a simulated enclosure disk: what the console sees through sector reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/controller_model.hpp"
#include "sim_test_bench.hpp"

namespace raid::sim {
namespace {

using testing::Bench;
using testing::HasText;
using testing::Packet;
using testing::Sector;
using testing::ShortPacket;

// Faults that change or withhold the reply, each seen through one command.
TEST(SimFaults, ReplyFaults) {
    // A row names the fault set, the command code sent and the status expected at reply byte 48;
    // an unset status means the bench finds no framed reply at all, as for a silent disk or a
    // broken marker pair.
    struct Case {
        const char* what;
        Faults faults;
        std::uint8_t code;
        std::optional<std::uint8_t> status;  // unset: no reply framed by a marker pair
    };
    // Starts from default Faults and lets the lambda change only the fields its row is about, so
    // every other fault stays off.
    const auto faults = [](auto set) {
        Faults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"none", Faults{}, 0x10, 0x20},
        {"silent", faults([](Faults& f) { f.silent = true; }), 0x10, std::nullopt},
        {"marker A damaged", faults([](Faults& f) { f.damaged_marker = DamagedMarker::kA; }), 0x10,
         std::nullopt},
        {"marker B damaged at its last byte", faults([](Faults& f) {
             // The marker text at 496 is sixteen characters long, so byte 15 is its last; the
             // reply is still rejected when only that byte differs.
             f.damaged_marker = DamagedMarker::kB;
             f.damaged_byte = 15;
         }),
         0x10, std::nullopt},
        {"mixed marker pair", faults([](Faults& f) { f.mixed_markers = true; }), 0x10,
         std::nullopt},
        {"status forced for all", faults([](Faults& f) { f.forced_status = 0xE0; }), 0x10, 0xE0},
        {"status forced for read-status", faults([](Faults& f) {
             f.forced_status = 0xD0;
             f.forced_status_command = 0x17;
         }),
         0x17, 0xD0},
        {"status forced for another command", faults([](Faults& f) {
             // Same forced status as the row above, but the command sent is 0x10, not the chosen
             // one, so its status stays 0x20.
             f.forced_status = 0xD0;
             f.forced_status_command = 0x17;
         }),
         0x10, 0x20},
    };
    // Both marker pairs: a mixed pair is wrong for either.
    for (const std::uint8_t pair : {0, 1}) {
        // A fresh scenario for each pair; disk 1 holds the enclosure, and every SetFaults here
        // targets it.
        Scenario scenario = DefaultScenario();
        scenario.disks[1].enclosure->marker_pair = pair;
        for (const Case& c : cases) {
            // A new bench for each row, so no fault or counter from an earlier row carries over.
            Bench bench(scenario);
            ASSERT_TRUE(bench.disks.SetFaults(1, c.faults));
            const auto reply = bench.Command(ShortPacket(c.code));
            // ASSERT ends the test on a mismatch because the checks below dereference the reply.
            ASSERT_EQ(reply.has_value(), c.status.has_value()) << c.what << ", pair " << int{pair};
            if (reply) {
                // The reply must come framed by the pair the scenario set, not by a fixed one.
                EXPECT_EQ(testing::MarkerPair(*reply), pair) << c.what;
                EXPECT_EQ((*reply)[48], *c.status) << c.what << ", pair " << int{pair};
            }
        }
    }
}

TEST(SimFaults, DamagedAndMixedMarkersChangeOnlyTheirBytes) {
    Bench bench;
    Faults faults;
    faults.damaged_marker = DamagedMarker::kA;
    faults.damaged_byte = 3;
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    // Send queues the command without waiting, and Read of sector 0x11 returns the reply sector
    // raw, so a reply whose markers the bench would reject can still be inspected.
    ASSERT_TRUE(bench.Send(testing::Sectors(ShortPacket(0x10))));
    Sector raw{};
    ASSERT_TRUE(bench.Read(0x11, raw));
    EXPECT_TRUE(HasText(raw, 0, "__T"));
    // Only byte 3 changes: the bytes on either side and the trailing marker at 496 keep their
    // text.
    EXPECT_NE(raw[3], 'O');
    EXPECT_TRUE(HasText(raw, 4, "LVANE3301C__"));
    EXPECT_TRUE(HasText(raw, 496, "__DUALSATARD01__"));

    // Reset to defaults first, or the damaged marker would still apply during the mixed-marker
    // check.
    faults = Faults{};
    faults.mixed_markers = true;
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    ASSERT_TRUE(bench.Send(testing::Sectors(ShortPacket(0x10))));
    ASSERT_TRUE(bench.Read(0x11, raw));
    EXPECT_TRUE(HasText(raw, 0, "__TOLVANE3301C__"));
    // With mixed markers the head keeps its text while the tail holds a text other than the
    // unfaulted one, and the status is still 0x20, so only marker bytes change.
    EXPECT_TRUE(HasText(raw, 496, "_PORTEXPANDER04_"));
    EXPECT_EQ(raw[48], 0x20);
}

TEST(SimFaults, ReplyDelayedByPollsOrVirtualTime) {
    Bench bench;
    Faults faults;
    // With two delayed polls, the first two polls find no reply and the third does.
    faults.reply_delay_polls = 2;
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    ASSERT_TRUE(bench.Send(testing::Sectors(ShortPacket(0x10))));
    EXPECT_FALSE(bench.Poll());
    EXPECT_FALSE(bench.Poll());
    EXPECT_TRUE(bench.Poll());

    faults = Faults{};
    faults.reply_delay_ms = 500;
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    ASSERT_TRUE(bench.Send(testing::Sectors(ShortPacket(0x10))));
    EXPECT_FALSE(bench.Poll());
    // The delay runs on the bench's virtual clock: 499 ms after sending is still too early, and
    // 500 ms is enough.
    bench.clock.Advance(499);
    EXPECT_FALSE(bench.Poll());
    bench.clock.Advance(1);
    EXPECT_TRUE(bench.Poll());
}

TEST(SimFaults, ChosenReadsFailCountedFromWhenTheFaultWasSet) {
    Bench bench;
    ASSERT_TRUE(bench.Read(0x200));  // reads before the fault do not count
    Faults faults;
    // Reads are counted from 1 after SetFaults: starting at 3 with a count of 2 fails the third
    // and fourth reads, which are indices 2 and 3 of results.
    faults.fail_reads_from = 3;
    faults.fail_reads_count = 2;
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    std::vector<bool> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(bench.Read(0x200 + i));
    }
    EXPECT_EQ(results, (std::vector<bool>{true, true, false, false, true, true}));
    // Failures are recorded as such.
    const auto& record = bench.disks.requests();
    // With one entry per read, the third-last entry is the fourth read, which failed, and the last
    // is the sixth, which succeeded.
    EXPECT_FALSE(record[record.size() - 3].ok);
    EXPECT_TRUE(record.back().ok);
}

// Flash reads counted from when the fault was set: the chosen ones answer 0x00 with an empty
// data area, the others (and other commands in between) are served in full.
TEST(SimFaults, ChosenFlashReadsAnswerWithoutData) {
    Bench bench;
    const Packet read_block_1 = ShortPacket(0x20, 0x01, 0x00, 0x01);
    const Sector full = bench.Answer(read_block_1);  // before the fault: not counted
    ASSERT_EQ(full[48], 0x20);
    // Bytes 80 to 207 hold the block's 128 data bytes; they are not all zero, so an emptied data
    // area can be told apart from a full one.
    ASSERT_TRUE(std::any_of(full.begin() + 80, full.begin() + 208, [](auto b) { return b != 0; }));

    Faults faults;
    // Starting at 2 with a count of 2, the second and third flash reads lose their data; the 0x10
    // commands between them are not counted, as the expected statuses show.
    faults.flash_no_data_from = 2;
    faults.flash_no_data_count = 2;
    ASSERT_TRUE(bench.disks.SetFaults(1, faults));
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bench.Answer(ShortPacket(0x10))[48], 0x20);  // not a flash read
        const Sector reply = bench.Answer(read_block_1);
        statuses.push_back(reply[48]);
        const bool has_data = std::equal(full.begin() + 80, full.begin() + 208, reply.begin() + 80);
        const bool empty =
            std::all_of(reply.begin() + 80, reply.begin() + 208, [](auto b) { return b == 0; });
        EXPECT_TRUE(reply[48] == 0x20 ? has_data : empty) << "flash read " << i + 1;
    }
    EXPECT_EQ(statuses, (std::vector<int>{0x20, 0x00, 0x00, 0x20}));
}

TEST(SimFaults, OpenFailureNamesTheDrive) {
    Scenario scenario = DefaultScenario();
    // The fault is set in the scenario, so it already applies when the bench opens the drive in
    // its constructor, leaving an invalid handle.
    scenario.disks[1].faults.open_fails = true;
    Bench bench(scenario);
    EXPECT_EQ(bench.handle, device::kInvalidDisk);
    const auto open = bench.disks.Open(device::PhysicalDrive(1));
    EXPECT_FALSE(open.ok());
    EXPECT_NE(open.error.find("physical drive 1"), std::string::npos) << open.error;
    EXPECT_NE(open.error.find("injected"), std::string::npos) << open.error;
}

TEST(SimFaults, UnpluggedEnclosureCannotBeOpenedNorRead) {
    Bench bench;
    ASSERT_TRUE(bench.Command(ShortPacket(0x10)));
    ASSERT_TRUE(bench.disks.SetPlugged(1, false));
    EXPECT_FALSE(bench.Read(0x11));
    const auto open = bench.disks.Open(device::PhysicalDrive(1));
    EXPECT_FALSE(open.ok());
    EXPECT_NE(open.error.find("unplugged"), std::string::npos) << open.error;

    // Plugged in again: the old handle stays dead, the controller starts afresh.
    ASSERT_TRUE(bench.disks.SetPlugged(1, true));
    // After replugging, the handle opened before the unplug still fails; only Reopen gives a
    // working one.
    EXPECT_FALSE(bench.Read(0x11));
    bench.Reopen();
    // The controller restarted, so no reply is pending and the first poll finds nothing.
    EXPECT_FALSE(bench.Poll());
    EXPECT_TRUE(bench.Command(ShortPacket(0x10)));
}

}  // namespace
}  // namespace raid::sim
