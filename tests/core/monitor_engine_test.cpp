// The whole engine in virtual time on simulated disks: discovery at start, the 5-second
// refresh, a drive failing on the scenario's timeline, an enclosure going away.
#include "monitor/monitor_engine.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "model/smart_attributes.hpp"
#include "model/smart_verdict.hpp"
#include "model/status_text.hpp"
#include "monitor/virtual_time_host.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/discovery_rig.hpp"
#include "support/recording_notifier.hpp"
#include "support/sim_rig.hpp"

namespace raid::monitor {
namespace {

using ::testing::ElementsAre;
using Call = testing::RecordingNotifier::Call;

// Keeps each logged refresh's result and the second drive's state as the event engine saw it.
class RecordingView final : public QuietEngineView {
  public:
    void EventsWritten(std::uint8_t mask) override {
        masks.push_back(mask);
        states.push_back(std::string(model::DriveStateText(engine->records().status[1], 1)));
    }
    void SmartDataRead() override { smart_read_ms.push_back(clock->NowMs()); }
    bool HasSmartPage() const override { return smart_page; }
    const MonitorEngine* engine = nullptr;
    const platform::Clock* clock = nullptr;
    bool smart_page = true;
    std::vector<std::uint64_t> smart_read_ms;
    std::vector<std::uint8_t> masks;
    std::vector<std::string> states;
};

struct EngineRig {
    explicit EngineRig(const sim::Scenario& scenario)
        : disks(scenario, host.clock()),
          inventory(disks),
          engine({disks,
                  inventory,
                  host,
                  messages,
                  notifier,
                  {logs, wall_clock, "RAID GUI 1.0", {}}}) {
        writer.engine = &engine;
        writer.clock = &host.clock();
        engine.set_view(&writer);
        engine.Start();
    }
    ~EngineRig() {
        engine.Stop();
        testing::AuditRequests(disks);
    }

    std::size_t LogLinesWith(std::string_view text) const {
        const auto& lines = engine.events().LogLines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(text) != line.npos; }));
    }

    VirtualTimeHost host;
    sim::SimulatedDisks disks;
    sim::SimulatedInventory inventory;
    testing::RecordingMessages messages;
    testing::RecordingNotifier notifier;
    platform::FixedWallClock wall_clock{{2026, 12, 12, 14, 5, 9}};
    events::MemoryDayLogs logs;
    RecordingView writer;
    MonitorEngine engine;
};

TEST(MonitorEngine, DiscoversThenRefreshesEveryFiveSeconds) {
    EngineRig rig(sim::DefaultScenario());
    rig.host.RunFor(3000);
    EXPECT_EQ(rig.engine.discoveries(), 1u);
    EXPECT_THAT(rig.engine.selection().published.in_use(), ElementsAre(0x41u));
    // The discovery's end asks for a refresh at once: the first pass, which reads nothing.
    ASSERT_EQ(rig.writer.masks.size(), 1u);
    EXPECT_FALSE(rig.engine.FirstPass());

    // Then the status timer: its first tick arms the cycle, each later one refreshes.
    rig.host.RunFor(60000);
    EXPECT_GE(rig.writer.masks.size(), 11u);
    EXPECT_LE(rig.writer.masks.size(), 13u);
    EXPECT_THAT(rig.writer.masks, ::testing::Each(0x01));
}

TEST(MonitorEngine, TimelineDriveFailureAndUnplug) {
    EngineRig rig(sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/timeline.json"));
    rig.host.RunFor(29000);
    EXPECT_EQ(rig.writer.states.back(), "in service");
    rig.host.RunFor(6000);
    EXPECT_EQ(rig.writer.states.back(), "failed");

    // Unplugged at 120 s: the system reports a device change, discovery finds nothing, and the
    // removal is announced.
    rig.host.RunFor(120000 - rig.host.clock().NowMs() + 100);
    rig.engine.OnDeviceChange();
    rig.host.RunFor(10000);
    EXPECT_EQ(rig.engine.discoveries(), 2u);
    EXPECT_EQ(rig.engine.selection().published.count, 0u);
    EXPECT_EQ(rig.LogLinesWith("D1 Device was removed."), 1u);
    EXPECT_EQ(rig.LogLinesWith("    Device had changed."), 1u);
    // The second drive's failure was told once, also when it was then pulled out; then the
    // removal.
    EXPECT_THAT(rig.notifier.calls, ElementsAre(Call{events::MailEventKind::kHddFail, 0, 1},
                                                Call{events::MailEventKind::kDeviceRemoved, 0, 0}));
}

TEST(MonitorEngine, PublishesTheMomentDiscoveryEnds) {
    EngineRig rig(sim::DefaultScenario());
    // Millisecond by millisecond: the discovery's end and its publication are one moment.
    while (rig.engine.discoveries() == 0 && rig.host.clock().NowMs() < 10000) {
        rig.host.RunFor(1);
        if (rig.engine.discoveries() == 1) {
            EXPECT_FALSE(rig.engine.cycle().done());
            EXPECT_THAT(rig.engine.selection().published.in_use(), ElementsAre(0x41u));
        }
    }
    ASSERT_EQ(rig.engine.discoveries(), 1u);
}

TEST(MonitorEngine, IdleWorkersStepOnlyForWork) {
    EngineRig rig(sim::DefaultScenario());
    rig.host.RunFor(10000);
    ASSERT_EQ(rig.engine.discoveries(), 1u);
    const auto steps = [&](const char* worker) { return rig.host.worker_steps(worker); };
    const std::uint64_t discovery = steps("discovery");
    const std::uint64_t requests = steps("requests");
    const std::uint64_t mail = steps("mail");
    const std::size_t refreshes = rig.writer.masks.size();

    rig.host.RunFor(60000);
    EXPECT_EQ(steps("discovery"), discovery);
    EXPECT_EQ(steps("mail"), mail);
    // One step per request served: the refreshes, and at most one SMART thresholds read and
    // one SMART data read a minute.
    const std::size_t served = rig.writer.masks.size() - refreshes;
    EXPECT_GE(served, 11u);
    EXPECT_GE(steps("requests") - requests, served);
    EXPECT_LE(steps("requests") - requests, served + 2);

    // A device change still arms the detection cycle: the recount, and the discovery it
    // starts, come 5 to 5.5 s after the notice.
    ASSERT_TRUE(rig.disks.SetPlugged(1, false));
    rig.engine.OnDeviceChange();
    rig.host.RunFor(4999);
    EXPECT_EQ(rig.engine.discoveries(), 1u);
    rig.host.RunFor(501);
    EXPECT_EQ(rig.engine.discoveries(), 2u);
    EXPECT_EQ(rig.engine.selection().published.count, 0u);
}

// A console without a SMART page, on a host that lets the SMART timer sleep through the ticks
// that only count down, asks the enclosures the same things at the same moments as one whose
// timer ticks every second: through refreshes and SMART reads, a notice of nothing, an unplug
// with its empty discovery, and a plug-in with the discovery that finds the enclosure again.
TEST(MonitorEngine, ASleepingSmartTimerAsksTheSameAtTheSameMoments) {
    struct Run {
        std::vector<std::tuple<std::uint64_t, device::Cdb, bool>> requests;
        std::vector<std::uint64_t> smart_read_ms;
        std::uint64_t timer_ticks = 0;
    };
    const auto run = [](bool sleeps) {
        EngineRig rig(sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/timeline.json"));
        rig.writer.smart_page = false;
        rig.host.set_rearms_timers(sleeps);
        rig.disks.set_recording(true);
        rig.host.RunFor(95'300);
        rig.engine.OnDeviceChange();  // nothing came or went
        rig.host.RunFor(120'000 - rig.host.clock().NowMs() + 700);
        rig.engine.OnDeviceChange();  // unplugged on the timeline
        rig.host.RunFor(40'000);
        EXPECT_TRUE(rig.disks.SetPlugged(1, true));
        rig.engine.OnDeviceChange();
        rig.host.RunFor(150'000);
        EXPECT_EQ(rig.engine.discoveries(), 3u);  // the notice of nothing counted no change
        Run result;
        for (const sim::RequestRecord& request : rig.disks.requests()) {
            result.requests.emplace_back(request.time_ms, request.cdb, request.ok);
        }
        result.smart_read_ms = rig.writer.smart_read_ms;
        result.timer_ticks = rig.host.timer_ticks();
        return result;
    };
    const Run ticking = run(false);
    const Run sleeping = run(true);
    EXPECT_TRUE(ticking.requests == sleeping.requests);
    EXPECT_EQ(ticking.smart_read_ms, sleeping.smart_read_ms);
    // After each discovery that found the enclosure, then once a minute.
    EXPECT_GE(ticking.smart_read_ms.size(), 6u);
    // Most of the SMART timer's ticks were slept through.
    EXPECT_LT(sleeping.timer_ticks + 200, ticking.timer_ticks);
}

TEST(MonitorEngine, AMailRequestMadeDuringASendIsServedNext) {
    EngineRig rig(sim::DefaultScenario());
    std::vector<std::uint8_t> served;
    rig.engine.set_mail_dispatch([&](std::uint8_t request) {
        served.push_back(request);
        if (served.size() == 1) {
            rig.engine.RequestMail(0x02);  // composed while the first send runs
        }
    });
    rig.host.RunFor(3000);
    rig.engine.RequestMail(0x03);
    rig.host.RunFor(1000);
    EXPECT_THAT(served, ElementsAre(0x03, 0x02));
}

TEST(MonitorEngine, StopEndsTimersAndWorkers) {
    EngineRig rig(sim::DefaultScenario());
    rig.host.RunFor(10000);
    rig.engine.Stop();
    const std::size_t writes = rig.writer.masks.size();
    const std::uint64_t requests = rig.disks.request_count();
    rig.host.RunFor(60000);
    EXPECT_EQ(rig.writer.masks.size(), writes);
    EXPECT_EQ(rig.disks.request_count(), requests);
    EXPECT_TRUE(rig.engine.closing());
}

TEST(MonitorEngine, WithoutEnclosuresTheLogGetsOneStartHeaderAndNoRefreshFollows) {
    EngineRig rig(sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/no-enclosure.json"));
    rig.host.RunFor(60000);
    EXPECT_EQ(rig.engine.selection().published.count, 0u);
    EXPECT_EQ(rig.LogLinesWith(" has started from "), 1u);
    EXPECT_EQ(rig.writer.masks.size(), 1u);
}

TEST(MonitorEngine, FailuresOnTheTimelineReachTheNotifier) {
    EngineRig rig(sim::ParseScenario(R"({
        "disks": [{"drive": 0, "type": "plain"},
                  {"drive": 1, "type": "enclosure",
                   "rebuild": {"status": "rebuilding", "duration_ms": 600000}}],
        "timeline": [{"at_ms": 60000, "disk": 1, "rebuild": {"status": "failed"}},
                     {"at_ms": 80000, "disk": 1, "drive": {"index": 0, "state": "failed"}}]
    })",
                                     "failures.json"));
    rig.host.RunFor(100000);
    // Each once, as it happens.
    EXPECT_THAT(rig.notifier.calls, ElementsAre(Call{events::MailEventKind::kHddFail, 0, 1},
                                                Call{events::MailEventKind::kHddFail, 0, 0}));
    EXPECT_EQ(rig.LogLinesWith("D1 HDD2 was failed, Rebuilding failure. [12] "), 1u);
    EXPECT_EQ(rig.LogLinesWith("D1 HDD1 was failed, [09] "), 1u);
}

}  // namespace
}  // namespace raid::monitor

namespace raid::monitor {
namespace {

// The SMART page as a window shows it: it counts the data reads it is told of and the
// countdown texts it is given.
class SmartPageView final : public QuietEngineView {
  public:
    bool SmartPageShown() const override { return true; }
    void SetSmartCountdownText(std::string_view text) override { countdown = text; }
    void SmartDataRead() override { ++reads; }
    std::string countdown;
    int reads = 0;
};

TEST(MonitorEngine, ReadsSmartAfterDiscoveryAndEverySixtyOneSeconds) {
    EngineRig rig(sim::DefaultScenario());
    SmartPageView page;
    rig.engine.set_view(&page);
    rig.host.RunFor(3000);
    const model::SmartRecords& smart = rig.engine.Smart();
    EXPECT_TRUE(smart.thresholds_valid);
    EXPECT_EQ(page.reads, 1);
    for (const model::DriveSmart& drive : smart.drives[0]) {
        EXPECT_EQ(model::SmartAttributeRows(drive.data, drive.thresholds).size(), 17u);
        EXPECT_TRUE(drive.overall_known);
        EXPECT_EQ(model::SmartVerdictOf(drive.overall), model::SmartVerdict::kGood);
        EXPECT_EQ(drive.sector_format, 0x6003u);
    }
    EXPECT_FALSE(smart.drives[1][0].overall_known);  // no second enclosure
    rig.host.RunFor(61'000);
    EXPECT_EQ(page.reads, 2);
    EXPECT_EQ(page.countdown.rfind("Updates after ", 0), 0u) << page.countdown;
    rig.engine.set_view(&rig.writer);
}

}  // namespace
}  // namespace raid::monitor

namespace raid::monitor {
namespace {

// A drive's SMART verdict counts only for the drive in the bay, once read whole: a drive that
// leaves takes it along, a replacement is "not read yet" until its read, and each turn for the
// worse is told once.
TEST(MonitorEngine, SmartVerdictsFollowTheDriveInTheBayAndAreToldOnce) {
    EngineRig rig(sim::ParseScenario(R"({
        "disks": [{"drive": 1, "type": "enclosure", "drives": [{}, {"serial": "OLD-DRIVE",
            "smart": [{"id": 5, "value": 1, "worst": 1, "raw": 4080, "threshold": 36}]}]}],
        "timeline": [
            {"at_ms": 98000, "disk": 1, "drive": {"index": 1, "state": "absent"}},
            {"at_ms": 108000, "disk": 1, "drive": {"index": 1, "state": "in_service",
             "serial": "NEW-DRIVE",
             "smart": [{"id": 5, "value": 200, "worst": 200, "raw": 0, "threshold": 36}]}},
            {"at_ms": 200000, "disk": 1, "drive": {"index": 1,
             "smart": [{"id": 5, "value": 200, "worst": 200, "raw": 0, "threshold": 36},
                       {"id": 197, "value": 200, "worst": 200, "raw": 8}]}}]
    })",
                                     "smart.json"));
    const model::DriveSmart& hdd2 = rig.engine.Smart().drives[0][1];
    const auto told = [&rig] {
        std::vector<Call> smart;
        std::copy_if(rig.notifier.calls.begin(), rig.notifier.calls.end(),
                     std::back_inserter(smart), [](const Call& call) {
                         return call.kind == events::MailEventKind::kSmartError ||
                                call.kind == events::MailEventKind::kSmartWarning;
                     });
        return smart;
    };

    rig.host.RunFor(95000);  // two reads of the failing drive
    ASSERT_EQ(model::KnownSmartVerdict(hdd2), model::SmartVerdict::kError);
    EXPECT_EQ(hdd2.serial, "OLD-DRIVE");
    EXPECT_EQ(hdd2.worst_attribute, 0x05);
    EXPECT_THAT(told(), ElementsAre(Call{events::MailEventKind::kSmartError, 0, 1}));
    EXPECT_EQ(rig.LogLinesWith("D1 HDD2 SMART Error 05-Reallocated sector count (serial "
                               "OLD-DRIVE), "),
              1u);

    rig.host.RunFor(10000);  // pulled: the bay forgets it at the next refresh
    EXPECT_FALSE(model::KnownSmartVerdict(hdd2));
    EXPECT_TRUE(model::SmartAttributeRows(hdd2.data, hdd2.thresholds).empty());

    rig.host.RunFor(10000);  // the replacement is in service, not read yet
    EXPECT_FALSE(model::KnownSmartVerdict(hdd2));

    rig.host.RunFor(70000);  // read at the minute's read, thresholds with it
    EXPECT_EQ(model::KnownSmartVerdict(hdd2), model::SmartVerdict::kGood);
    EXPECT_EQ(hdd2.serial, "NEW-DRIVE");
    EXPECT_EQ(told().size(), 1u);

    rig.host.RunFor(130000);  // the new drive wears: told once, however often it is read
    EXPECT_EQ(model::KnownSmartVerdict(hdd2), model::SmartVerdict::kWarning);
    EXPECT_THAT(told(), ElementsAre(Call{events::MailEventKind::kSmartError, 0, 1},
                                    Call{events::MailEventKind::kSmartWarning, 0, 1}));
    EXPECT_EQ(rig.LogLinesWith("D1 HDD2 SMART Warning C5-Current pending sector count (serial "
                               "NEW-DRIVE), "),
              1u);
}

}  // namespace
}  // namespace raid::monitor
