// The status page against the simulated enclosure's own state while the timeline example plays:
// a drive fails, is pulled, a new one is rebuilt, the enclosure runs warm and is unplugged. At
// every look the page shows what is true then, and nothing of a drive or enclosure that left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "events/day_log_store.hpp"
#include "model/health_verdict.hpp"
#include "monitor/monitor_engine.hpp"
#include "monitor/virtual_time_host.hpp"
#include "pages/status_page.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/recording_messages.hpp"
#include "support/recording_notifier.hpp"
#include "support/sim_rig.hpp"

namespace raid::pages {
namespace {

// Drives the status page as the window does: chosen again at each discovery, drawn at each
// refresh, cleared when nothing is left.
class PageView final : public monitor::QuietEngineView {
  public:
    void SelectDevice() override {
        page->SelectDevice();
        page->DrawStatusPage(true);
    }
    void StatusRefreshed(std::uint8_t) override { page->DrawStatusPage(false); }
    void SmartDataRead() override { page->ShowSmartVerdicts(); }
    void SetDetectingText(std::string_view) override {
        if (engine->NothingPublished()) {
            page->ShowNoDevice();
        }
    }
    StatusPage* page = nullptr;
    const monitor::MonitorEngine* engine = nullptr;
};

std::string Trimmed(std::string text) {
    return model::TrimmedField(std::move(text));
}

struct TimelineRig {
    TimelineRig()
        : disks(sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/timeline.json"),
                host.clock()),
          inventory(disks),
          engine(
              {disks, inventory, host, messages, notifier, {logs, wall_clock, "RAID GUI 1.0", {}}}),
          page(engine.state(), engine.commands(), wall_clock) {
        view.page = &page;
        view.engine = &engine;
        engine.set_view(&view);
        page.ApplyProductTexts();
        engine.Start();
    }
    ~TimelineRig() {
        engine.Stop();
        testing::AuditRequests(disks);
    }
    void RunUntil(std::uint64_t ms) { host.RunFor(ms - host.clock().NowMs()); }

    monitor::VirtualTimeHost host;
    sim::SimulatedDisks disks;
    sim::SimulatedInventory inventory;
    testing::RecordingMessages messages;
    testing::RecordingNotifier notifier;
    platform::FixedWallClock wall_clock{{2026, 12, 13, 14, 3, 0}};
    events::MemoryDayLogs logs;
    monitor::MonitorEngine engine;
    StatusPage page;
    PageView view;
};

// What the page shows of each bay, checked against the drive the enclosure holds now.
void ExpectBaysTrue(const TimelineRig& rig, const char* when) {
    const sim::EnclosureState& truth = rig.disks.enclosure(1)->state();
    const StatusPageLabels& shown = rig.page.labels();
    for (std::size_t bay = 0; bay < 2; ++bay) {
        const sim::DriveState& drive = truth.drives[bay];
        const DriveLabels& labels = shown.drives[bay];
        const std::string model = Trimmed(labels.model);
        SCOPED_TRACE(std::string(when) + ", HDD" + std::to_string(bay + 1));
        if (drive.state_code == sim::kDriveAbsent) {
            EXPECT_EQ(model, "");
            EXPECT_EQ(labels.capacity, "");
            EXPECT_EQ(labels.smart, "");
            EXPECT_EQ(labels.look, DriveLook::kEmpty);
            continue;
        }
        // A bay shows its own drive's model, or nothing while it is not read yet.
        EXPECT_TRUE(model.empty() || model == drive.model) << model << " / " << drive.model;
        if (drive.state_code != sim::kDriveInService) {
            EXPECT_EQ(labels.smart, "") << "a drive not in service has no SMART verdict";
        }
    }
    // A serial the verdict names is the serial of a drive in the enclosure now.
    const std::string& text = shown.verdict.text;
    if (const auto at = text.find("serial "); at != std::string::npos) {
        const std::string serial = text.substr(at + 7, text.find(')', at) - at - 7);
        EXPECT_TRUE(serial == truth.drives[0].serial || serial == truth.drives[1].serial)
            << when << ": " << text;
    }
}

TEST(StatusPageTimeline, ThePageShowsWhatIsTrueAtEveryChange) {
    TimelineRig rig;
    rig.RunUntil(25000);
    ExpectBaysTrue(rig, "healthy");
    EXPECT_EQ(rig.page.labels().verdict.text, "Healthy");
    EXPECT_EQ(rig.page.labels().verdict.tone, model::HealthTone::kGreen);
    EXPECT_EQ(rig.page.labels().detection, "Detected OK");
    const std::string old_serial = rig.disks.enclosure(1)->state().drives[1].serial;

    rig.RunUntil(34000);  // failed at 30 s
    ExpectBaysTrue(rig, "failed");
    EXPECT_EQ(rig.page.labels().verdict.text, "Degraded: HDD2 failed (serial " + old_serial + ")");
    EXPECT_EQ(rig.page.labels().verdict.tone, model::HealthTone::kRed);
    EXPECT_EQ(rig.page.labels().drives[1].look, DriveLook::kFailed);

    rig.RunUntil(39000);  // pulled at 35 s
    ExpectBaysTrue(rig, "pulled");
    EXPECT_EQ(rig.page.labels().verdict.text, "Degraded: HDD2 absent");
    EXPECT_EQ(rig.page.labels().verdict.action.substr(0, 29), "Put a drive into the HDD2 bay");

    rig.RunUntil(47000);  // a new drive from 40 s, rebuilt until 100 s
    ExpectBaysTrue(rig, "rebuild starts");
    EXPECT_EQ(rig.page.labels().verdict.state, model::Health::kRebuilding);
    EXPECT_NE(rig.page.labels().verdict.text.find("onto HDD2 (serial SD2K0A1B0099)"),
              std::string::npos)
        << rig.page.labels().verdict.text;
    EXPECT_EQ(rig.page.labels().drives[1].look, DriveLook::kRebuilding);

    rig.RunUntil(70000);  // warm from 60 s
    ExpectBaysTrue(rig, "warm");
    EXPECT_EQ(rig.page.labels().fan, "1200");
    EXPECT_EQ(rig.page.labels().temperature, "52");
    EXPECT_EQ(rig.page.labels().temperature_colour, TextColour::kMaroon);

    rig.RunUntil(110000);  // the rebuild ended at 100 s
    ExpectBaysTrue(rig, "rebuilt");
    EXPECT_EQ(rig.page.labels().verdict.text, "Healthy");
    EXPECT_EQ(rig.page.labels().drives[1].look, DriveLook::kInService);

    // Unplugged at 120 s: the system tells of a device change, discovery finds nothing.
    rig.RunUntil(120100);
    rig.engine.OnDeviceChange();
    rig.host.RunFor(10000);
    ASSERT_EQ(rig.engine.selection().published.count, 0U);
    const StatusPageLabels& gone = rig.page.labels();
    EXPECT_EQ(gone.verdict.text, "Gone: Device1 was removed at 14:03");
    EXPECT_EQ(gone.verdict.tone, model::HealthTone::kGrey);
    EXPECT_EQ(gone.detection, "Device1 removed");
    EXPECT_EQ(gone.mode, "");
    for (const DriveLabels& drive : gone.drives) {
        EXPECT_EQ(drive.model, "");
        EXPECT_EQ(drive.capacity, "");
        EXPECT_EQ(drive.smart, "");
    }
}

}  // namespace
}  // namespace raid::pages
