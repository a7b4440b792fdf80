// The status refresh on simulated enclosures in virtual time, and the comparison of device
// lists when a discovery is published.
#include "monitor/status_refresh.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "device/command_codes.hpp"
#include "events/device_list_comparison.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"
#include "support/discovery_rig.hpp"
#include "support/recording_notifier.hpp"

namespace raid::monitor {
namespace {

using ::testing::ElementsAre;

// Stands in for the window that owns the refresh. It reports no upgrade, no closing and no pending
// buzzer setting, and it records the positions unwatched, the last text put on panels 3 and 4, and
// each event mask written, so the tests can check what the refresh told it.
class RecordingHost final : public RefreshHost {
  public:
    // A test sets change_pending to make the refresh see a device change in progress.
    bool DeviceChangePending() const override { return change_pending; }
    bool UpgradeRunning() const override { return false; }
    bool Closing() const override { return false; }
    // Every position counts as watched until Unwatch adds it to the set.
    bool IsWatched(std::size_t position) const override { return !unwatched.count(position); }
    void Unwatch(std::size_t position) override { unwatched.insert(position); }
    bool BuzzerSettingPending() const override { return false; }
    // Only panels 3 and 4 are kept; text for any other panel is dropped.
    void SetStatusPanel(int panel, std::string_view text) override {
        if (panel == 3) {
            last_panel3 = text;
        }
        if (panel == 4) {
            last_panel4 = text;
        }
    }
    void WriteEvents(std::uint8_t mask) override { masks.push_back(mask); }
    void RedrawStatus(std::uint8_t) override {}
    void RefreshScheduleDisplay() override {}

    bool change_pending = false;
    std::set<std::size_t> unwatched;
    std::vector<std::uint8_t> masks;
    std::string last_panel3;
    std::string last_panel4;
};

// Builds a discovery rig, a refresh over its parts and this host, then runs discovery, so the
// records hold a published device list before any refresh.
struct RefreshRig {
    explicit RefreshRig(const sim::Scenario& scenario = sim::DefaultScenario())
        : rig(scenario),
          refresh(
              {rig.transport, rig.channel, rig.selection, rig.records, rig.clock, rig.pump, host}) {
        // Recording starts before discovery, so discovery's own requests are in the log; tests
        // call Commands() once to pass over them before the step they check.
        rig.disks.set_recording(true);
        rig.DiscoverAndPublish();
        // Later refreshes take the normal path; a test sets first_pass back to true to check the
        // first pass.
        refresh.first_pass = false;
    }
    // Commands the controller received since the last call, by code.
    std::vector<std::uint8_t> Commands() {
        std::vector<std::uint8_t> codes;
        const auto& requests = rig.disks.requests();
        // Only requests after the last call are scanned; the sector number comes from CDB bytes 4
        // and 5.
        for (std::size_t i = seen; i < requests.size(); ++i) {
            const auto& cdb = requests[i].cdb;
            const std::uint32_t lba = static_cast<std::uint32_t>(cdb[4]) << 8 | cdb[5];
            // A command shows as a READ(10) whose sector lies in 0x200 to 0x2FF, right after a
            // read whose low sector byte is 0xFF; the sector less 0x200 is the code, so sector
            // 0x211 gives 0x11.
            if (cdb[0] == 0x28 && lba >= 0x200 && lba < 0x300 && requests[i - 1].cdb[5] == 0xFF) {
                codes.push_back(static_cast<std::uint8_t>(lba - 0x200));  // c0 follows the header
            }
        }
        // Moving seen to the end makes the next call return only the commands sent after this one.
        seen = requests.size();
        return codes;
    }
    // Text for one drive's state, taken from records.status[1].
    std::string State(int drive) {
        return std::string(model::DriveStateText(rig.records.status[1], drive));
    }

    testing::DiscoveryRig rig;
    RecordingHost host;
    StatusRefresh refresh;
    std::size_t seen = 0;
};

TEST(StatusRefresh, FirstPassOnlyMarksTheWatchedDevices) {
    RefreshRig r;
    // On the first pass the refresh sends no command, yet it still writes mask 0x01 and puts text
    // on panel 3.
    r.refresh.first_pass = true;
    r.Commands();
    r.refresh.RefreshStatus();
    EXPECT_TRUE(r.Commands().empty());
    EXPECT_THAT(r.host.masks, ElementsAre(0x01));
    EXPECT_EQ(r.host.last_panel3, "G = 2x, 01");
}

TEST(StatusRefresh, ReadsInformationThenDriveStatus) {
    RefreshRig r;
    r.Commands();
    r.refresh.RefreshStatus();
    // A normal refresh reads the controller information before the drive status, writes mask 0x01
    // and leaves in_progress cleared.
    EXPECT_THAT(r.Commands(), ElementsAre(device::kCmdReadInfo, device::kCmdReadStatus));
    EXPECT_THAT(r.host.masks, ElementsAre(0x01));
    EXPECT_FALSE(r.refresh.in_progress);
}

TEST(StatusRefresh, FollowsTheTimelineIntoARebuildAndOut) {
    RefreshRig r(sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/timeline.json"));
    // 31 s into the timeline, drive 1 reads as failed.
    r.rig.clock.Advance(31000);
    r.refresh.RefreshStatus();
    EXPECT_EQ(r.State(1), "failed");

    r.rig.clock.Advance(40000);  // 71 s: the replacement is being rebuilt
    r.Commands();
    r.refresh.RefreshStatus();
    // The drive status names a rebuild target: the progress is read in the same refresh.
    EXPECT_THAT(r.Commands(), ElementsAre(device::kCmdReadInfo, device::kCmdReadStatus,
                                          device::kCmdReadProgress));
    EXPECT_TRUE(r.rig.records.runtime[0].rebuild_active);
    // Started at 40 s over 60 s; discovery and the refreshes took a few seconds more.
    EXPECT_GE(r.rig.records.status[1][model::status::kProgressPercent], 51);
    EXPECT_LE(r.rig.records.status[1][model::status::kProgressPercent], 60);

    r.refresh.RefreshStatus();  // while rebuilding only the progress is read
    // The drive status read is left out, so three reads drop to two.
    EXPECT_THAT(r.Commands(), ElementsAre(device::kCmdReadInfo, device::kCmdReadProgress));

    r.rig.clock.Advance(40000);  // 111 s: done
    r.refresh.RefreshStatus();
    // At 111 s the refresh reads the progress and then the drive status, after which
    // rebuild_active is false and drive 1 reads in service again.
    EXPECT_THAT(r.Commands(), ElementsAre(device::kCmdReadInfo, device::kCmdReadProgress,
                                          device::kCmdReadStatus));
    EXPECT_FALSE(r.rig.records.runtime[0].rebuild_active);
    EXPECT_EQ(r.State(1), "in service");
}

// Another console talks to the enclosure: the refresh does not wait, counts no failure and
// never unwatches it, and reads it again once it is free.
TEST(StatusRefresh, EnclosureInUseByAnotherConsoleIsLeftForTheNextRefresh) {
    RefreshRig r;
    // Holding the enclosure's disk open here makes it busy for the refresh, as another console
    // would.
    const device::OpenResult other = r.rig.disks.Open(device::PhysicalDrive(1));
    ASSERT_TRUE(other.ok());
    r.Commands();
    // Fifteen refreshes, more than the six failed attempts that unwatch a silent enclosure, show
    // that a busy device never counts toward that limit.
    for (int refresh = 0; refresh < 15; ++refresh) {
        r.refresh.RefreshStatus();
    }
    EXPECT_TRUE(r.Commands().empty());
    EXPECT_EQ(r.rig.records.runtime[0].failure_counter, 0);
    EXPECT_TRUE(r.host.unwatched.empty());
    // Each of these refreshes still writes a mask, and every mask is 0.
    EXPECT_THAT(r.host.masks, ::testing::Each(0));
    EXPECT_EQ(r.host.last_panel4, "Device1 in use by another console");

    r.rig.disks.Close(other.handle);
    r.refresh.RefreshStatus();
    EXPECT_THAT(r.Commands(), ElementsAre(device::kCmdReadInfo, device::kCmdReadStatus));
    EXPECT_EQ(r.host.masks.back(), 0x01);
    // No handle stays open once the refresh has read the enclosure again.
    EXPECT_EQ(r.rig.disks.open_handles(), 0u);
}

TEST(StatusRefresh, SilentEnclosureIsUnwatchedAtItsSixthFailedAttempt) {
    RefreshRig r;
    sim::Faults silent;
    silent.silent = true;
    // With this fault the enclosure never answers a command.
    r.rig.disks.SetFaults(1, silent);
    int attempts = 0;
    // The loop stops at the first unwatch, with a cap of 20 refreshes. Only refreshes that sent
    // commands count as attempts, since the refresh after a failure leaves the device alone.
    for (int refresh = 0; refresh < 20 && r.host.unwatched.empty(); ++refresh) {
        r.Commands();
        r.refresh.RefreshStatus();
        attempts += r.Commands().empty() ? 0 : 1;
    }
    EXPECT_EQ(attempts, 6);
    EXPECT_THAT(r.host.unwatched, ElementsAre(0u));
    // Once the enclosure is unwatched, its failure counter is back at 0.
    EXPECT_EQ(r.rig.records.runtime[0].failure_counter, 0);
    EXPECT_THAT(r.host.masks, ::testing::Each(0));
}

// Each read the refresh makes leaves its outcome in the device's run-time state; a read it does
// not make leaves the last outcome as it was.
TEST(StatusRefresh, KeepsTheOutcomeOfEachRead) {
    using Result = std::optional<device::CommandResult>;
    // The result the failed read must record: the status byte the faults force, 0xE0, taken as a
    // command result.
    const Result refused = static_cast<device::CommandResult>(0xE0);
    // Each case forces one command to fail and names the read that must record the failure and the
    // reads that must stay good.
    struct Case {
        const char* what;
        const char* scenario;  // example file; empty: the default scenario
        std::uint8_t failing_command;
        model::StatusRead failed;
        std::vector<model::StatusRead> still_good;
    };
    const Case cases[] = {
        {"drive status",
         "",
         device::kCmdReadStatus,
         model::StatusRead::kDriveStatus,
         {model::StatusRead::kControllerInfo}},
        // Without the controller information nothing else is read this time: the drive status
        // read at discovery stays good.
        {"controller information",
         "",
         device::kCmdReadInfo,
         model::StatusRead::kControllerInfo,
         {model::StatusRead::kDriveStatus}},
        {"rebuild status",
         "rebuilding.json",
         device::kCmdReadProgress,
         model::StatusRead::kRebuildStatus,
         {model::StatusRead::kControllerInfo}},
    };
    for (const Case& c : cases) {
        // An empty scenario name means the default scenario; rebuilding.json starts in a rebuild,
        // so the refresh makes the progress read.
        RefreshRig r(
            std::string(c.scenario).empty()
                ? sim::DefaultScenario()
                : sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/" + c.scenario));
        // reads refers into the records, so it shows each later refresh's outcome without being
        // fetched again.
        const model::StatusReads& reads = r.rig.records.runtime[0].reads;
        // Discovery must leave every read good, or the checks below would prove nothing.
        ASSERT_FALSE(reads.AnyFailed()) << c.what;
        sim::Faults faults;
        // Only the command named in forced_status_command gets the forced status; the others
        // answer normally.
        faults.forced_status = 0xE0;
        faults.forced_status_command = c.failing_command;
        r.rig.disks.SetFaults(1, faults);
        r.refresh.RefreshStatus();
        EXPECT_EQ(reads.Failure(c.failed), refused) << c.what;
        for (const model::StatusRead good : c.still_good) {
            EXPECT_TRUE(reads.Succeeded(good)) << c.what;
        }
        // The parts of the records that the failed read fills become unknown, and no others.
        EXPECT_EQ(model::UnknownParts(reads), model::PartsFilledBy(c.failed)) << c.what;

        r.rig.disks.SetFaults(1, sim::Faults{});
        r.refresh.RefreshStatus();  // the refresh after a failure leaves the device alone
        // The faults are gone, yet the first refresh skips the device, so the failure stays; the
        // one after it reads again and every read is good.
        EXPECT_TRUE(reads.Failed(c.failed)) << c.what;
        r.refresh.RefreshStatus();
        EXPECT_TRUE(reads.Succeeded(c.failed)) << c.what;
        EXPECT_FALSE(reads.AnyFailed()) << c.what;
    }
}

TEST(StatusRefresh, WaitsOutADeviceChange) {
    RefreshRig r;
    // With a change pending, the refresh sends nothing and writes no mask, not even 0.
    r.host.change_pending = true;
    r.Commands();
    r.refresh.RefreshStatus();
    EXPECT_TRUE(r.Commands().empty());
    EXPECT_TRUE(r.host.masks.empty());
}

// Builds a record that is zero except for its firmware and model bytes, so records built with
// different letters differ only in the model byte.
model::InfoRecord Identity(char model) {
    model::InfoRecord info{};
    info[model::info::kFirmware] = '1';
    info[model::info::kModel] = static_cast<std::uint8_t>(model);
    return info;
}

TEST(CompareDeviceLists, LinesForEachKindOfChange) {
    struct Case {
        std::vector<std::uint32_t> old_entries;
        std::vector<std::uint32_t> new_entries;
        std::vector<std::string> lines;
        std::vector<std::size_t> removed;
        bool appeared;
    };
    // The line that closes any list of changes.
    const std::string kChanged = "    Device had changed.";
    // Positions in the lines count from 1, while positions passed to the notifier count from 0.
    // Removing the first of 0x41 and 0x43 gives "D1 Device was removed." and position 0.
    const std::vector<Case> cases{
        {{0x41}, {0x43}, {}, {}, false},  // same count: nothing is compared
        {{},
         {0x41, 0x43},
         {"D1 New Device was found.", "D2 New Device was found.", kChanged},
         {},
         true},
        {{0x41, 0x43},
         {},
         {"D1 Device was removed.", "D2 Device was removed.", kChanged},
         {0, 1},
         false},
        {{0x41}, {0x43, 0x41}, {"D1 New Device was found.", kChanged}, {}, false},
        {{0x41, 0x43}, {0x43}, {"D1 Device was removed.", kChanged}, {0}, false},
        {{0x41, 0x43}, {0x41}, {"D2 Device was removed.", kChanged}, {1}, false},
    };
    // Both sides of every comparison get this one array, so the old and new sides differ only in
    // their entries.
    std::array<model::InfoRecord, 10> infos{};
    infos[1] = Identity('A');
    infos[3] = Identity('B');
    for (const Case& c : cases) {
        model::DeviceList old_list;
        model::DeviceList new_list;
        for (const auto e : c.old_entries) {
            // Each entry goes in at the current count, which then grows by one.
            old_list.entries[old_list.count++] = e;
        }
        for (const auto e : c.new_entries) {
            new_list.entries[new_list.count++] = e;
        }
        model::ChangeLines lines;
        testing::RecordingNotifier notifier;
        bool appeared = false;
        // The comparison writes the change lines, reports each removal to the notifier and sets
        // appeared.
        CompareDeviceLists({old_list, infos, new_list, infos}, lines, notifier, appeared);
        std::vector<std::string> texts;
        std::size_t errors = 0;
        for (const model::ChangeLines::Line& line : lines.lines) {
            texts.push_back(line.text);
            errors += line.priority == model::LinePriority::kError ? 1 : 0;
        }
        EXPECT_EQ(texts, c.lines);
        EXPECT_EQ(errors, c.removed.size()) << "a removal is an error, a new device a notice";
        std::vector<std::size_t> removed;
        // Every notifier call must be a removal; its position is collected in order.
        for (const auto& call : notifier.calls) {
            EXPECT_EQ(call.kind, events::MailEventKind::kDeviceRemoved);
            removed.push_back(call.position);
        }
        EXPECT_EQ(removed, c.removed);
        // In these cases appeared is set only when devices are found after an empty old list; a
        // device added to a non-empty list leaves it false.
        EXPECT_EQ(appeared, c.appeared);
    }
}

// Fan speed and temperature change between two discoveries of one enclosure; that must not
// read as the enclosure being removed and found again.
TEST(CompareDeviceLists, LiveReadingsDoNotChangeAnEnclosuresIdentity) {
    model::InfoRecord before = Identity('A');
    model::InfoRecord after = before;
    after[model::info::kTemperature] = 55;
    after[model::info::kFanLow] = 0x10;
    // A change in temperature or fan reading keeps SameEnclosure true, while a different model
    // byte or a different entry (0x41 against 0x42) makes it false.
    EXPECT_TRUE(events::SameEnclosure(0x41, before, 0x41, after));
    after[model::info::kModel] = 'Z';
    EXPECT_FALSE(events::SameEnclosure(0x41, before, 0x41, after));
    EXPECT_FALSE(events::SameEnclosure(0x41, before, 0x42, before));
}

}  // namespace
}  // namespace raid::monitor
