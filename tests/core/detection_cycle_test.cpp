// The 500 ms detection cycle with discovery run by a stand-in worker, all in virtual time.
#include "discovery/detection_cycle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/discovery_rig.hpp"

namespace raid::discovery {
namespace {

using ::testing::ElementsAre;

class RecordingView final : public DetectionView {
  public:
    void SetDetectingText(std::string_view text) override { text_ = text; }
    void SetDetectingVisible(bool visible) override {
        if (visible != visible_) {
            ++visibility_changes;
        }
        visible_ = visible;
    }
    bool DetectingVisible() const { return visible_; }
    std::string_view DetectingText() const { return text_; }
    void SetStatusPanel(int panel, std::string_view text) override { panels[panel] = text; }
    void ShowDeviceSlot(int slot, bool shown) override { slots[slot] = shown; }
    void SetUpgradeEnabled(bool enabled) override { upgrade_enabled = enabled; }
    void SetPageImagesEnabled(bool enabled) override { pages_enabled = enabled; }
    void ShowLogImage() override { log_image_shown = true; }

    std::map<int, std::string> panels;
    std::map<int, bool> slots;
    bool upgrade_enabled = true;
    bool pages_enabled = true;
    bool log_image_shown = false;
    int visibility_changes = 0;

  private:
    std::string text_ = " ";
    bool visible_ = false;
};

// The console around the cycle: discovery on simulated disks, the calls it makes recorded.
class CycleRig final : public DetectionHost {
  public:
    explicit CycleRig(const sim::Scenario& scenario = sim::DefaultScenario())
        : rig(scenario), cycle(*this, view, rig.selection) {}

    std::size_t CountDriveLetters() override { return rig.discovery.EnumerateDriveLetters(); }
    std::size_t CountPhysicalDrives() override { return rig.discovery.CountPhysicalDrives(); }
    bool StatusRefreshRunning() const override { return refresh_running; }
    bool UpgradeRunning() const override { return false; }
    void CompareDeviceLists() override { calls.push_back("compare"); }
    void PublishDiscovery() override {
        rig.discovery.Publish();
        calls.push_back("publish");
        publish_times.push_back(rig.clock.NowMs());
    }
    void SelectDevice() override { calls.push_back("select"); }
    bool DevicesAppeared() const override { return false; }
    void ShowStatusPage() override { calls.push_back("status page"); }
    void RequestAfterDiscovery() override { calls.push_back("request 0x29"); }
    void RequestStatusRefresh() override { calls.push_back("request 0x01"); }
    void SetRefreshTimersEnabled(bool status_timer, bool smart_timer) override {
        timers = {status_timer, smart_timer};
    }

    void StartUp() {
        cycle.Start(rig.discovery.EnumerateDriveLetters(), rig.discovery.CountPhysicalDrives());
    }
    // The worker: runs the discovery asked for, then has the owner publish it at once.
    void RunWorker() {
        if (cycle.TakeDetectRequest()) {
            discovery_times.push_back(rig.clock.NowMs());
            cycle.FinishDiscovery(rig.discovery.RunDiscovery());
            discovery_end_times.push_back(rig.clock.NowMs());
            cycle.PublishIfDone();
        }
    }
    // Runs the cycle for `ms` of virtual time; the worker runs discovery when asked.
    void RunFor(std::uint64_t ms) {
        for (std::uint64_t t = 0; t < ms; t += discovery::DetectionCycle::kTickMs) {
            RunWorker();
            rig.clock.Advance(discovery::DetectionCycle::kTickMs);
            cycle.Tick();
        }
    }

    testing::DiscoveryRig rig;
    RecordingView view;
    discovery::DetectionCycle cycle;
    bool refresh_running = false;
    std::vector<std::string> calls;
    std::vector<std::uint64_t> discovery_times;
    std::vector<std::uint64_t> discovery_end_times;
    std::vector<std::uint64_t> publish_times;
    std::pair<bool, bool> timers{false, false};
};

TEST(DetectionCycle, StartUpDiscoversAndPublishesWithoutDeviceEvents) {
    CycleRig rig;
    rig.StartUp();
    rig.RunFor(1000);
    EXPECT_EQ(rig.discovery_times.size(), 1u);
    EXPECT_THAT(rig.calls, ElementsAre("publish", "select", "request 0x29"));
    EXPECT_THAT(rig.rig.selection.published.in_use(), ElementsAre(0x41u));
    EXPECT_EQ(rig.view.panels[1], "Detected OK");
    EXPECT_EQ(rig.view.panels[2], " ");
    EXPECT_TRUE(rig.view.slots[0]);
    EXPECT_FALSE(rig.view.slots[1]);
    EXPECT_TRUE(rig.view.pages_enabled);
    EXPECT_TRUE(rig.view.log_image_shown);
    EXPECT_FALSE(rig.rig.selection.probing);
    EXPECT_EQ(rig.timers, std::make_pair(true, true));
}

TEST(DetectionCycle, PublishesTheMomentDiscoveryEndsAndThenNeedsNoTicks) {
    CycleRig rig;
    rig.StartUp();
    EXPECT_TRUE(rig.cycle.NeedsTicks());  // the first discovery is under way
    rig.RunWorker();
    ASSERT_EQ(rig.discovery_end_times.size(), 1u);
    // Published at the discovery's end, without waiting for the next tick.
    EXPECT_THAT(rig.publish_times, ElementsAre(rig.discovery_end_times[0]));
    EXPECT_FALSE(rig.cycle.done());
    EXPECT_THAT(rig.rig.selection.published.in_use(), ElementsAre(0x41u));
    EXPECT_EQ(rig.timers, std::make_pair(true, true));
    // Idle until the next device-change notice: a tick would do nothing.
    EXPECT_FALSE(rig.cycle.NeedsTicks());
    rig.cycle.OnDeviceChange();
    EXPECT_TRUE(rig.cycle.NeedsTicks());
    rig.RunFor(6000);  // the counts did not change: no discovery, idle again
    EXPECT_FALSE(rig.cycle.NeedsTicks());
    EXPECT_EQ(rig.publish_times.size(), 1u);
}

TEST(DetectionCycle, ADeviceChangeDuringDiscoveryHoldsThePublishUntilTheRecount) {
    CycleRig rig;
    rig.StartUp();
    ASSERT_TRUE(rig.cycle.TakeDetectRequest());
    rig.cycle.OnDeviceChange();  // while the worker still runs discovery
    rig.cycle.FinishDiscovery(rig.rig.discovery.RunDiscovery());
    const std::uint64_t end = rig.rig.clock.NowMs();
    rig.cycle.PublishIfDone();
    EXPECT_TRUE(rig.calls.empty());  // the countdown runs: the ticks decide
    EXPECT_TRUE(rig.cycle.NeedsTicks());
    rig.RunFor(10000);
    // The recount found the counts unchanged; the next tick published the discovery.
    ASSERT_EQ(rig.publish_times.size(), 1u);
    EXPECT_GE(rig.publish_times[0] - end, 5500u);
    EXPECT_THAT(rig.calls, ElementsAre("publish", "select", "request 0x29"));
    EXPECT_EQ(rig.cycle.discoveries_requested(), 1u);  // no second discovery
}

TEST(DetectionCycle, NoEnclosureShowsNoDriveFound) {
    CycleRig rig(sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/no-enclosure.json"));
    rig.StartUp();
    rig.RunFor(1000);
    EXPECT_EQ(rig.view.DetectingText(), "No Drive found! ");
    EXPECT_TRUE(rig.view.DetectingVisible());
    EXPECT_FALSE(rig.view.pages_enabled);
    // Nothing to refresh: both timers stay off; one refresh writes the start to the event log.
    EXPECT_EQ(rig.timers, std::make_pair(false, false));
    EXPECT_THAT(rig.calls, ElementsAre("publish", "request 0x01"));
    EXPECT_EQ(rig.rig.discovery.pass().probe_runs, 2u);

    // A later discovery that again finds none has nothing for the log.
    rig.calls.clear();
    ASSERT_TRUE(rig.rig.disks.SetPlugged(0, false));
    rig.cycle.OnDeviceChange();
    rig.RunFor(10000);
    ASSERT_EQ(rig.discovery_times.size(), 2u);
    EXPECT_THAT(rig.calls, ElementsAre("compare", "publish"));
    EXPECT_EQ(rig.timers, std::make_pair(false, false));
}

TEST(DetectionCycle, TwoEnclosuresShowBothDevices) {
    CycleRig rig(sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/two-enclosures.json"));
    rig.StartUp();
    rig.RunFor(1000);
    EXPECT_THAT(rig.rig.selection.published.in_use(), ElementsAre(0x41u, 0x43u));
    EXPECT_TRUE(rig.view.slots[0]);
    EXPECT_TRUE(rig.view.slots[1]);
}

TEST(DetectionCycle, DeviceEventWithoutCountChangeStartsNoDiscovery) {
    CycleRig rig;
    rig.StartUp();
    rig.RunFor(1000);
    rig.cycle.OnDeviceChange();
    rig.RunFor(10000);
    EXPECT_EQ(rig.discovery_times.size(), 1u);
    EXPECT_TRUE(rig.view.upgrade_enabled);
    EXPECT_FALSE(rig.rig.selection.probing);
}

TEST(DetectionCycle, EventsOneSecondApartGiveOneDiscoveryAfterTheLast) {
    CycleRig rig;
    rig.StartUp();
    rig.RunFor(1000);
    rig.calls.clear();

    // The enclosure is unplugged; the system reports three device changes a second apart.
    ASSERT_TRUE(rig.rig.disks.SetPlugged(1, false));
    std::uint64_t last_event = 0;
    for (int i = 0; i < 3; ++i) {
        rig.cycle.OnDeviceChange();
        last_event = rig.rig.clock.NowMs();
        rig.RunFor(1000);
    }
    rig.RunFor(10000);
    ASSERT_EQ(rig.discovery_times.size(), 2u);
    const std::uint64_t delay = rig.discovery_times[1] - last_event;
    EXPECT_GE(delay, 5000u);
    EXPECT_LE(delay, 5500u);
    // The removal is logged by one more refresh; then the timers stay off.
    EXPECT_THAT(rig.calls, ElementsAre("compare", "publish", "request 0x01"));
    EXPECT_EQ(rig.timers, std::make_pair(false, false));
    EXPECT_EQ(rig.rig.selection.published.count, 0u);
    EXPECT_EQ(rig.view.DetectingText(), "No Drive found! ");
}

TEST(DetectionCycle, DetectingTextBlinksWhileTheWorkerIsBusy) {
    CycleRig rig(sim::LoadScenarioFile(std::string(RAID_EXAMPLES_DIR) + "/no-enclosure.json"));
    rig.StartUp();
    rig.cycle.TakeDetectRequest();  // the worker takes the request and is still busy
    // The cycle starts with "Drive detecting" shown, as the window does.
    ASSERT_EQ(rig.cycle.detecting_text(), discovery::DetectionCycle::DetectingText::kDetecting);
    rig.view.SetDetectingVisible(true);
    rig.view.visibility_changes = 0;
    for (int tick = 0; tick < 4; ++tick) {
        rig.cycle.Tick();
    }
    EXPECT_EQ(rig.view.visibility_changes, 4);
    EXPECT_TRUE(rig.view.DetectingVisible());
}

TEST(DetectionCycle, RecountWaitsWhileAStatusRefreshRuns) {
    CycleRig rig;
    rig.StartUp();
    rig.RunFor(1000);
    rig.refresh_running = true;
    rig.cycle.OnDeviceChange();
    rig.RunFor(8000);
    EXPECT_EQ(rig.cycle.countdown(), discovery::DetectionCycle::kCountdownEnd);
    rig.refresh_running = false;
    rig.RunFor(500);
    EXPECT_EQ(rig.cycle.countdown(), 0);
}

}  // namespace
}  // namespace raid::discovery
