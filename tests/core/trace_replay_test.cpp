/*
 * Checks that requests recorded by a RequestTrace parse and replay faithfully. Recorded runs some
 * work on a SimRig with its transport traced into a temporary file and returns the file's text,
 * Parsed turns that text into a Trace, and ReplayRig answers a CommandChannel from the Trace in
 * virtual time. The tests compare replayed answers and inventory facts with the recorded ones.
 * They also check that a run that differs from the trace, stops early or goes past it throws
 * ReplayMismatch, that a recorded device change returns at its time, and that malformed lines are
 * refused with file and line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "device/replay_disks.hpp"
#include "device/request_trace.hpp"
#include "device/trace_reader.hpp"
#include "device/traced_inventory.hpp"
#include "platform/message_pump.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/sim_rig.hpp"

namespace raid::device {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// What a trace file holds after `record` ran with the rig's transport traced.
template <typename Record>
std::string Recorded(testing::SimRig& rig, Record record) {
    // The trace goes to an anonymous temporary file, which is read back below.
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    {
        // The trace is stamped with the rig's clock at its start.
        RequestTrace trace(file, rig.clock.NowMs());
        // Tracing is on only while record runs; it is switched off before Finish, so no later
        // request lands in the trace.
        rig.transport.set_trace(&trace);
        record(trace);
        rig.transport.set_trace(nullptr);
        // The inner block ends the trace before the file is rewound and read.
        EXPECT_TRUE(trace.Finish());
    }
    std::string text;
    std::rewind(file);
    // Reading byte by byte up to EOF copies the whole file, line feeds included, into text.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return text;
}

Trace Parsed(const std::string& text) {
    // The name "run.jsonl" is the one that errors and mismatches report; a parse failure fails the
    // test with the reader's error and yields an empty Trace.
    TraceReading reading = ParseTrace(text, "run.jsonl");
    EXPECT_TRUE(reading.trace) << reading.error;
    return reading.trace.value_or(Trace{});
}

// The console's channel over the replay of a trace, in virtual time.
struct ReplayRig {
    // Fields are built in their declared order, not in the order listed here. The clock is
    // declared first because the disks use it, then the transport goes over the disks, and the
    // channel comes last over transport, clock, pump and target.
    explicit ReplayRig(const std::string& text)
        : disks(Parsed(text), "run.jsonl", clock),
          transport(disks, clock),
          target(PhysicalDrive(1)),
          channel(transport, clock, pump, target) {}

    platform::VirtualClock clock;
    ReplayDisks disks;
    DiskTransport transport;
    platform::NoMessagePump pump;
    // Every command this rig sends goes to physical drive 1, the drive the recordings use.
    FixedCommandTarget target;
    CommandChannel channel;
};

// A replay gives the run what the recording got: command results, reply bytes, inquiry
// answers, failed reads with their cause, and the moments of the reply polls, so a controller
// that never answered is given up on after the same polls.
TEST(TraceReplay, ReplayAnswersAsTheRecordedRunWasAnswered) {
    struct Case {
        const char* name;
        sim::Faults faults;
    };
    // Three recordings: one where the controller answers, one where it never does, and one where a
    // read of the reply fails.
    sim::Faults silent;
    silent.silent = true;
    sim::Faults failing;
    failing.fail_reads_from = 20;  // the second poll's read of the reply sector
    for (const Case& c :
         {Case{"answers", {}}, Case{"silent", silent}, Case{"reads fail", failing}}) {
        SCOPED_TRACE(c.name);
        testing::SimRig rig;
        ASSERT_TRUE(rig.disks.SetFaults(1, c.faults));
        ReplySector recorded{};
        CommandResult recorded_result{};
        std::array<std::uint8_t, kInquiryLength> recorded_inquiry{};
        // The recorded run executes one probe and then an inquiry of drive 1, keeping each answer
        // to compare with the replay.
        const std::string text = Recorded(rig, [&](RequestTrace&) {
            recorded_result = rig.channel.ExecuteCommand(kCmdProbe, recorded);
            const ScopedDisk disk(rig.transport, PhysicalDrive(1));
            ASSERT_TRUE(rig.transport.InquireDisk(disk.handle(), recorded_inquiry));
        });

        ReplayRig replay(text);
        ReplySector answer{};
        EXPECT_EQ(replay.channel.ExecuteCommand(kCmdProbe, answer), recorded_result);
        EXPECT_EQ(answer, recorded);
        // The failure text built from the replayed result matches the live channel's text.
        EXPECT_EQ(replay.channel.DescribeFailure(recorded_result),
                  rig.channel.DescribeFailure(recorded_result));
        std::array<std::uint8_t, kInquiryLength> inquiry{};
        const ScopedDisk disk(replay.transport, PhysicalDrive(1));
        ASSERT_TRUE(replay.transport.InquireDisk(disk.handle(), inquiry));
        EXPECT_EQ(inquiry, recorded_inquiry);
        // Every recorded step was used, so the replay took the same path as the recording, its
        // polls included.
        EXPECT_EQ(replay.disks.used(), Parsed(text).steps.size());
    }
}

// The inventory's answers go into the trace and come back from it.
TEST(TraceReplay, InventoryFactsComeBackFromTheTrace) {
    testing::SimRig rig;
    sim::SimulatedInventory live(rig.disks);
    std::uint32_t mask = 0;
    // Each inventory call goes through TracedInventory so that its answer is written to the trace.
    const std::string text = Recorded(rig, [&](RequestTrace& trace) {
        TracedInventory traced(live, trace);
        mask = traced.LogicalDriveMask();
        for (char letter = 'C'; letter <= 'Z'; ++letter) {
            // Bit n of the mask stands for letter 'A'+n, so 'C' is bit 2; the answers are
            // discarded, since the calls are made only to put them in the trace.
            if ((mask >> (letter - 'A') & 1) != 0) {
                (void)traced.DriveType(letter);
                (void)traced.QueryVolume(letter);
                (void)traced.VolumeName(letter);
            }
        }
        // Every drive index below kMaxPhysicalDrives is asked, so absent drives are in the trace
        // as well.
        for (std::uint8_t drive = 0; drive < kMaxPhysicalDrives; ++drive) {
            (void)traced.PhysicalDisk(drive);
        }
    });
    ReplayRig replay(text);
    EXPECT_EQ(replay.disks.LogicalDriveMask(), mask);
    // A non-zero mask makes sure the loop below compares at least one volume.
    ASSERT_NE(mask, 0u);
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if ((mask >> (letter - 'A') & 1) != 0) {
            EXPECT_EQ(replay.disks.DriveType(letter), live.DriveType(letter));
            const VolumeQuery want = live.QueryVolume(letter);
            const VolumeQuery got = replay.disks.QueryVolume(letter);
            EXPECT_EQ(got.opened, want.opened);
            ASSERT_EQ(got.extent.has_value(), want.extent.has_value());
            if (want.extent) {
                EXPECT_EQ(got.extent->disk_number, want.extent->disk_number);
                EXPECT_EQ(got.extent->starting_offset, want.extent->starting_offset);
                EXPECT_EQ(got.extent->length, want.extent->length);
            }
            EXPECT_EQ(replay.disks.VolumeName(letter), live.VolumeName(letter));
        }
    }
    for (std::uint8_t drive = 0; drive < kMaxPhysicalDrives; ++drive) {
        const auto want = live.PhysicalDisk(drive);
        const auto got = replay.disks.PhysicalDisk(drive);
        // The drive number is streamed as an int, because a uint8_t would print as a character.
        ASSERT_EQ(got.has_value(), want.has_value()) << int{drive};
        if (want) {
            EXPECT_EQ(got->path, want->path);
            EXPECT_EQ(got->stable_id, want->stable_id);
            EXPECT_EQ(got->bus, want->bus);
        }
    }
}

// A run that goes another way than the recorded one stops at the first step that differs,
// naming the trace, the step and both requests, and says what to do.
TEST(TraceReplay, FirstDifferingStepStopsTheReplay) {
    testing::SimRig rig;
    const std::string text = Recorded(rig, [&](RequestTrace&) {
        ReplySector answer{};
        ASSERT_EQ(rig.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
    });
    // Every mismatch message must end with this advice.
    const std::string advice =
        "the trace was recorded with another command or version; record it again with --trace";
    {
        // seq 0 is the open; 1-8 spell signature and header, 9 is the command byte.
        ReplayRig replay(text);
        ReplySector answer{};
        // The information read differs from the probe only in its command byte, so the replay
        // stops at seq 9, where the sector is 0x211 instead of 0x210.
        try {
            (void)replay.channel.ExecuteCommand(kCmdReadInfo, answer);
            ADD_FAILURE() << "the other command was answered";
        } catch (const ReplayMismatch& e) {
            EXPECT_THAT(e.what(), AllOf(HasSubstr("run.jsonl"), HasSubstr("at seq 9:"),
                                        HasSubstr("the trace holds READ(10) of sector 0x210, CDB "
                                                  "28000000021000000100"),
                                        HasSubstr("the run asks for READ(10) of sector 0x211, CDB "
                                                  "28000000021100000100"),
                                        HasSubstr(advice)));
        }
    }
    {
        // The run goes on past the end of the trace.
        ReplayRig replay(text);
        ReplySector answer{};
        ASSERT_EQ(replay.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
        // A second probe begins with an open of physical drive 1, and the message names that open
        // as the request with nothing left for it.
        try {
            (void)replay.channel.ExecuteCommand(kCmdProbe, answer);
            ADD_FAILURE() << "a request past the trace's end was answered";
        } catch (const ReplayMismatch& e) {
            EXPECT_THAT(e.what(), AllOf(HasSubstr("the trace holds nothing more"),
                                        HasSubstr("an open of physical drive 1")));
        }
    }
    {
        // The run ends before the trace does.
        ReplayRig replay(text);
        ReplySector answer{};
        ASSERT_EQ(replay.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
        // A run that used every step ends without a mismatch.
        EXPECT_NO_THROW(replay.disks.EndRun());
        ReplayRig short_run(text);
        // This run only opens drive 1, seq 0, so seq 1 is left over when it ends.
        const ScopedDisk disk(short_run.transport, PhysicalDrive(1));
        try {
            short_run.disks.EndRun();
            ADD_FAILURE() << "a run that stopped short passed";
        } catch (const ReplayMismatch& e) {
            EXPECT_THAT(e.what(),
                        AllOf(HasSubstr("at seq 1:"), HasSubstr("the run asks for nothing more")));
        }
    }
    {
        // Another disk is opened than the one the trace opened.
        ReplayRig replay(text);
        // The trace opened drive 1, so opening drive 2 throws at once.
        EXPECT_THROW((void)replay.transport.OpenEnclosureDisk(PhysicalDrive(2)), ReplayMismatch);
    }
}

// A device change the recorded run took comes back once the replay's clock is within the
// lead of its time, moves the clock to it and is taken once; a request while it is next
// stops the replay, naming it.
TEST(TraceReplay, DeviceChangesComeBackAtTheirRecordedTime) {
    testing::SimRig rig;
    const std::string text = Recorded(rig, [&](RequestTrace& trace) {
        ReplySector answer{};
        ASSERT_EQ(rig.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
        // The change is recorded 6 s after the first probe, between the two probes.
        rig.clock.Advance(6000);
        trace.RecordDeviceChange(rig.clock.NowMs());
        ASSERT_EQ(rig.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
    });
    // The change is stored as a trace line of its own.
    EXPECT_THAT(text, HasSubstr(R"("change":true)"));
    {
        ReplayRig replay(text);
        ReplySector answer{};
        ASSERT_EQ(replay.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
        // Right after the first probe, the change is still more than the 500 ms lead away.
        EXPECT_FALSE(replay.disks.TakeChange(500)) << "taken long before its time";
        // The replayed probe took as long as the recorded one, so advancing 5600 ms leaves the
        // clock 400 ms before the change, inside the lead.
        replay.clock.Advance(6000 - 400);
        const std::uint64_t before = replay.clock.NowMs();
        ASSERT_TRUE(replay.disks.TakeChange(500));
        // Taking the change moves the clock forward to its recorded time.
        EXPECT_GT(replay.clock.NowMs(), before) << "the clock stays before the change";
        EXPECT_FALSE(replay.disks.TakeChange(500)) << "one change told twice";
        ASSERT_EQ(replay.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
        // The second probe then uses up the trace.
        EXPECT_TRUE(replay.disks.used_up());
    }
    {
        ReplayRig replay(text);
        ReplySector answer{};
        ASSERT_EQ(replay.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
        // Without a TakeChange, the second probe's first request meets the change as the next step
        // and throws.
        try {
            (void)replay.channel.ExecuteCommand(kCmdProbe, answer);
            ADD_FAILURE() << "a request was answered where the trace holds a change";
        } catch (const ReplayMismatch& e) {
            EXPECT_THAT(e.what(), HasSubstr("the trace holds a device change"));
        }
    }
}

// The reader takes outside input: every malformed line is refused with the file's name and
// the line's number, and nothing makes it crash.
TEST(TraceReplay, MalformedLinesAreRefusedWithFileAndLine) {
    const std::string open = R"({"seq":0,"t_ms":0,"open":1,"ok":true})"
                             "\n";
    // Each case pairs a malformed text with part of the error it must give. Arrays nested in a
    // value are refused, since only plain values are allowed. A seq that skips ahead names the seq
    // it expected. A mask of 4294967296 is 2^32, one past the largest 32-bit mask. The last text
    // is built with an explicit length of 21, so its embedded '\0' stays in the string instead of
    // ending it.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"garbage\n", "t.jsonl:1: not a trace line: not one JSON object of plain values"},
        {open + R"({"seq":1,"fact":"source","description":[[[[[[[[]]]]]]]],"drive":1})",
         "t.jsonl:2: not a trace line: not one JSON object of plain values"},
        {open + R"({"seq":1,"t_ms":0,"open":1,"ok":true)", "t.jsonl:2: not a trace line: not one"},
        {open + R"({"seq":5,"t_ms":0,"open":1,"ok":true})",
         "t.jsonl:2: not a trace line: \"seq\" "
         "is 5 where 1 comes next"},
        {R"({"seq":-1,"t_ms":0,"open":1,"ok":true})", "\"seq\" must be a whole number"},
        {R"({"seq":0,"t_ms":0,"open":256,"ok":true})",
         "\"open\" must be a whole number from 0 "
         "to 255"},
        {R"({"seq":0,"t_ms":0,"open":1,"ok":false})", "\"err\" is missing"},
        {R"({"seq":0,"t_ms":0,"open":1,"ok":false,"err":"x","errno":5,"errcat":"x"})",
         "\"errcat\" must be"},
        {R"({"seq":0,"t_ms":0,"open":1,"ok":"yes"})", "\"ok\" must be true or false"},
        {R"({"seq":0,"t_ms":0})", "exactly one of"},
        {R"({"seq":0,"t_ms":0,"open":1,"ok":true,"fact":"source"})", "exactly one of"},
        {R"({"seq":0,"t_ms":0,"open":1,"ok":true,"change":true})", "exactly one of"},
        {R"({"seq":0,"t_ms":0,"change":false})", "\"change\" must be true"},
        {R"({"seq":0,"change":true})", "\"t_ms\" is missing"},
        {R"({"seq":0,"t_ms":0,"cdb":"2800000000110000010","len":512,"ok":true})",
         "\"cdb\" must be hex digits"},
        {R"({"seq":0,"t_ms":0,"cdb":"28000000001100000100ff","len":512,"ok":true})",
         "\"cdb\" must be 20 hex digits"},
        {R"({"seq":0,"t_ms":0,"cdb":"2a000000001100000100","len":512,"ok":true})",
         "neither a READ(10) nor an INQUIRY"},
        {R"({"seq":0,"t_ms":0,"cdb":"28000000001100000101","len":512,"ok":true})",
         "neither a READ(10) nor an INQUIRY"},
        {R"({"seq":0,"t_ms":0,"cdb":"28000000001100000100","len":36,"ok":true})",
         "\"len\" must be 512"},
        {R"({"seq":0,"t_ms":0,"cdb":"12000000240000000000","len":36,"ok":true,"data":"00"})",
         "\"data\" must hold 36 bytes"},
        {R"({"seq":0,"t_ms":0,"cdb":"12000000240000000000","len":36,"ok":true,"data":"zz"})",
         "\"data\" must be hex digits"},
        {R"({"seq":0,"fact":"physical_disk","drive":1,"present":true,"path":"p","stable_id":"",)"
         R"("bus":"FireWire"})",
         "\"bus\" names no known bus"},
        {R"({"seq":0,"fact":"drive_type","letter":"ab","type":3})", "\"letter\" must be one"},
        {R"({"seq":0,"fact":"try_open","path":"/dev/sdz","ok":false})", "\"err\" is missing"},
        {R"({"seq":0,"fact":"drive_mask","mask":4294967296})", "\"mask\" must be a whole number"},
        {std::string("{\"seq\":0,\"fact\":\"x\"\0}", 21), "not one JSON object"},
    };
    // Every case must give no trace and an error that holds the expected text.
    for (const auto& c : cases) {
        const TraceReading reading = ParseTrace(c.text, "t.jsonl");
        EXPECT_FALSE(reading.trace) << c.text;
        EXPECT_THAT(reading.error, HasSubstr(c.error)) << c.text;
    }
    // Blank lines, unknown facts and fields are passed over; a CRLF file reads as well.
    const TraceReading good = ParseTrace(
        "\n" + open + "\r\n" + R"({"seq":1,"fact":"from_a_later_version","x":1,"y":"z"})" + "\n",
        "t.jsonl");
    ASSERT_TRUE(good.trace) << good.error;
    // Only the open becomes a step; the unknown fact adds none.
    EXPECT_EQ(good.trace->steps.size(), 1u);
}

}  // namespace
}  // namespace raid::device
