// The buzzer and backup-period settings through the whole engine, in virtual time on the
// simulated enclosure: the settings request, the refresh that reads them back, the log lines and
// the "Setting" messages, and the ways a Set fails.
#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "events/day_log_store.hpp"
#include "model/enclosure_settings.hpp"
#include "monitor/monitor_engine.hpp"
#include "monitor/virtual_time_host.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/recording_messages.hpp"
#include "support/recording_notifier.hpp"
#include "support/sim_rig.hpp"

namespace raid::monitor {
namespace {

using Shown = testing::RecordingMessages::Shown;
using ::testing::Contains;
using ::testing::ElementsAre;

// The default scenario (an enclosure on drive 1, schedule off, presets 1/7/30 days), with
// sensors or without and with the controller's way of handling settings.
sim::Scenario SettingsScenario(sim::SettingsHandling handling, bool sensors = true) {
    // Only disks that carry an enclosure are changed. Each one gets the given settings handling
    // and sensor flag. A schedule the scenario already has is kept; only a missing one is filled
    // with a default-constructed state.
    sim::Scenario scenario = sim::DefaultScenario();
    for (sim::DiskState& disk : scenario.disks) {
        if (disk.enclosure) {
            disk.faults.settings = handling;
            disk.enclosure->sensors = sensors;
            if (!disk.enclosure->schedule) {
                disk.enclosure->schedule = sim::ScheduleState{};
            }
        }
    }
    return scenario;
}

// Members are built in declaration order, so the host exists before its clock is handed to the
// disks. The engine is declared last because it takes every other member by reference.
struct SettingsRig {
    explicit SettingsRig(const sim::Scenario& scenario)
        : disks(scenario, host.clock()),
          inventory(disks),
          engine({disks, inventory, host, messages, notifier, {logs, wall_clock, "RAID GUI", {}}}) {
        // The engine is started and virtual time is run so that each test begins after discovery.
        // This means the status record and the schedule facts are already filled in.
        engine.Start();
        host.RunFor(3000);  // discovery and the first status pass
    }
    // Every test that builds a rig stops the engine here. The simulated disks' requests are then
    // audited as the last step of the test.
    ~SettingsRig() {
        engine.Stop();
        testing::AuditRequests(disks);
    }

    // This keeps the engine's day log lines that contain the text anywhere, in log order. The
    // result is empty when none match.
    std::vector<std::string> LogLinesWith(std::string_view text) const {
        std::vector<std::string> found;
        for (const std::string& line : engine.events().LogLines()) {
            if (line.find(text) != line.npos) {
                found.push_back(line);
            }
        }
        return found;
    }
    // Returns the status sector kept at index 1, the physical drive the default scenario puts its
    // enclosure on.
    const model::StatusSector& Status() const { return engine.records().status[1]; }

    VirtualTimeHost host;
    sim::SimulatedDisks disks;
    sim::SimulatedInventory inventory;
    testing::RecordingMessages messages;
    testing::RecordingNotifier notifier;
    // With the clock fixed, every log line ends with the same stamp, so the tests can expect whole
    // lines.
    platform::FixedWallClock wall_clock{{2026, 12, 12, 14, 5, 9}};
    events::MemoryDayLogs logs;
    MonitorEngine engine;
};

// The buzzer-enabled bit must be set before the mute. The mute first marks the device as waiting
// for a buzzer refresh. After 100 the settings request bit is cleared. After the next refresh the
// bit reads back cleared and the wait flag is dropped. The log then holds exactly one ON line.
TEST(EnclosureSettingsEngine, BuzzerMuteIsSentLoggedAndReadBack) {
    SettingsRig rig(SettingsScenario(sim::SettingsHandling::kApplied));
    ASSERT_NE(rig.Status()[model::status::kControlFlags] & model::status::kBuzzerEnabledBit, 0);
    rig.engine.SetBuzzerMute(true);
    EXPECT_TRUE(rig.engine.records().runtime[0].buzzer_refresh);  // the box waits for it
    rig.host.RunFor(100);
    EXPECT_EQ(rig.engine.pending_requests() & model::kRequestSettings, 0);
    rig.host.RunFor(10000);  // the next refresh
    EXPECT_EQ(rig.Status()[model::status::kControlFlags] & model::status::kBuzzerEnabledBit, 0);
    EXPECT_FALSE(rig.engine.records().runtime[0].buzzer_refresh);
    EXPECT_THAT(rig.LogLinesWith("Buzzer"),
                ElementsAre("D1 Buzzer Mute(setted): ON, 2026/12/12 14:05:09"));

    // Unmuting reverses this: the bit reads back set, and the newest Buzzer line is the OFF one.
    rig.engine.SetBuzzerMute(false);
    rig.host.RunFor(10000);
    EXPECT_NE(rig.Status()[model::status::kControlFlags] & model::status::kBuzzerEnabledBit, 0);
    EXPECT_EQ(rig.LogLinesWith("Buzzer").back(),
              "D1 Buzzer Mute(setted): OFF, 2026/12/12 14:05:09");
}

// This runs once with the enclosure's sensors and once without, on the same scenario.
TEST(EnclosureSettingsEngine, SetPeriodReadsItBackAndCountsDown) {
    // Without sensors the refresh reads the controller information only when asked to.
    for (const bool sensors : {true, false}) {
        SCOPED_TRACE(sensors ? "sensors" : "no sensors");
        SettingsRig rig(SettingsScenario(sim::SettingsHandling::kApplied, sensors));
        const model::ScheduleFacts& facts = rig.engine.ScheduleFactsOf(0);
        // The default facts are a 24-hour unit with presets of 1, 7 and 30 units. The second
        // preset therefore means 7 days.
        ASSERT_EQ(facts, (model::ScheduleFacts{24, {1, 7, 30}}));
        const auto week = model::PresetCommand(model::PeriodChoice::kSecond, facts);
        ASSERT_EQ(rig.engine.SetBackupPeriod(week), MonitorEngine::SetStart::kStarted);
        // A second Set while the first is still running is turned away, not queued.
        EXPECT_EQ(rig.engine.SetBackupPeriod(week), MonitorEngine::SetStart::kAlreadyRunning);
        rig.host.RunFor(2000);
        ASSERT_TRUE(rig.engine.last_set());
        EXPECT_EQ(rig.engine.last_set()->error, 0);
        EXPECT_THAT(rig.messages.shown,
                    ElementsAre(Shown{"Schedule Backup Setting OK!", "Setting"}));
        // A finished Set leaves no settings command pending.
        EXPECT_EQ(rig.engine.pending_settings().code, 0);
        EXPECT_EQ(model::BackupPeriodText(rig.Status(), 24),
                  "Schedule Backup Period(Setted): 7 days ");
        // 7 days are 7 × 24 × 60 = 10080 minutes, which breaks down as 7d:0h:0m.
        EXPECT_EQ(model::WaitToBackupText(rig.Status()),
                  " Wait to Backup in minutes : 10080 (7d:0h:0m)");
        // The Backup Period line appears in the day log only after further virtual time, and it
        // appears exactly once.
        rig.host.RunFor(6000);
        EXPECT_THAT(rig.LogLinesWith("Backup Period"),
                    ElementsAre("D1 Backup Period(Setted): 7d, 2026/12/12 14:05:09"));

        // The same period again: nothing is sent and nothing is shown.
        const std::uint64_t requests = rig.disks.request_count();
        // Asking for the period that is already set returns before any request is sent. The
        // "Setting" message is not shown again either.
        EXPECT_EQ(rig.engine.SetBackupPeriod(week), MonitorEngine::SetStart::kNothingToChange);
        EXPECT_EQ(rig.disks.request_count(), requests);
        EXPECT_EQ(rig.messages.shown.size(), 1u);

        // A user period of 2 days 0 hours.
        rig.engine.SetBackupPeriod(model::UserPeriodCommand(2));
        rig.host.RunFor(2000);
        EXPECT_EQ(rig.engine.last_set()->error, 0);
        EXPECT_EQ(rig.Status()[model::status::kScheduleInfo], 2);
    }
}

// Each case runs on a fresh rig. Each expects a nonzero error, the code on the fourth panel line,
// the single fail message, and an unchanged schedule byte.
TEST(EnclosureSettingsEngine, SetFailuresAreReportedWithTheirCode) {
    const struct {
        sim::SettingsHandling handling;
        bool upgrading;
        std::string panel;
    } kCases[] = {
        // Refused: the controller's status; ignored: the period read back differs.
        {sim::SettingsHandling::kRefused, false, "Backup Setting error code :D0"},
        {sim::SettingsHandling::kIgnored, false, "Backup Setting error code :03"},
        // The settings request is never served while an upgrade runs.
        {sim::SettingsHandling::kApplied, true, "Backup Setting error code :01"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.panel);
        SettingsRig rig(SettingsScenario(c.handling));
        if (c.upgrading) {
            // The upgrade has to start before the Set so that the settings request waits behind
            // it. EndUpgrade is called in every case, upgrading or not.
            ASSERT_TRUE(rig.engine.BeginUpgrade());
        }
        rig.engine.SetBackupPeriod(
            model::PresetCommand(model::PeriodChoice::kFirst, rig.engine.ScheduleFactsOf(0)));
        rig.host.RunFor(3000);
        rig.engine.EndUpgrade();
        ASSERT_TRUE(rig.engine.last_set());
        EXPECT_NE(rig.engine.last_set()->error, 0);
        EXPECT_THAT(rig.messages.Panel(4), ElementsAre(c.panel, ""));
        EXPECT_THAT(
            rig.messages.shown,
            ElementsAre(Shown{"Schedule Backup Setting fail!\n Please try again!", "Setting"}));
        // The schedule byte stays 0, the default scenario's "off", because none of these Sets
        // changed the period.
        EXPECT_EQ(rig.Status()[model::status::kScheduleInfo], 0);
        // Only the ignored command gets a log line. A refused command or one never served logs
        // nothing.
        rig.host.RunFor(10000);
        // A command the controller answered is logged, as sent, even when it changed nothing.
        EXPECT_EQ(rig.LogLinesWith("Backup Period").size(),
                  c.handling == sim::SettingsHandling::kIgnored ? 1u : 0u);
    }
}

// The open failure is injected on drive 1 after start-up, so discovery has already succeeded
// before the Set.
TEST(EnclosureSettingsEngine, DiskThatCannotBeOpenedFailsTheSet) {
    SettingsRig rig(SettingsScenario(sim::SettingsHandling::kApplied));
    sim::Faults faults;
    faults.open_fails = true;
    ASSERT_TRUE(rig.disks.SetFaults(1, faults));
    rig.engine.SetBackupPeriod(
        model::PresetCommand(model::PeriodChoice::kFirst, rig.engine.ScheduleFactsOf(0)));
    rig.host.RunFor(3000);
    ASSERT_TRUE(rig.engine.last_set());
    // 0xF0 is the error a failed open leaves. It shows on the panel as "F0", and "Invalid Drive"
    // is shown before the fail message.
    EXPECT_EQ(rig.engine.last_set()->error, 0xF0);
    EXPECT_THAT(rig.messages.shown,
                ElementsAre(Shown{"Invalid Drive", "Message"},
                            Shown{"Schedule Backup Setting fail!\n Please try again!", "Setting"}));
    EXPECT_THAT(rig.messages.Panel(4), Contains("Backup Setting error code :F0"));
}

}  // namespace
}  // namespace raid::monitor
