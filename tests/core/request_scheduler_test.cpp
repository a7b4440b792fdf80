/*
 * Tests the request scheduler against a fake host. Request bits in flags are served one per
 * Dispatch call in a fixed priority order. A status timer first arms and then raises a refresh. A
 * SMART timer counts 61 ticks before it asks for SMART data, and it asks for thresholds too until
 * they are valid. The fake host records each served request as a name in served and lets a test
 * switch upgrading, the SMART page and threshold validity, while its other queries always report
 * idle.
 */
#include "monitor/request_scheduler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace raid::monitor {
namespace {

using ::testing::ElementsAre;

class FakeHost final : public SchedulerHost {
  public:
    bool DeviceChangePending() const override { return false; }
    bool Probing() const override { return false; }
    bool RefreshRunning() const override { return false; }
    bool UpgradeRunning() const override { return upgrading; }
    bool Closing() const override { return false; }
    bool SmartPageShown() const override { return smart_page; }
    bool HasSmartPage() const override { return smart_page; }
    void SetSmartCountdownText(std::string_view text) override { countdown_text = text; }
    bool SmartThresholdsValid() const override { return thresholds_valid; }
    void RefreshStatus() override { served.push_back("refresh"); }
    void RunSettingsCommand() override { served.push_back("settings"); }
    // Only feature 0xD0 is logged as the data read and any other feature as a thresholds read,
    // which is how these tests tell bit 0x20 from bit 0x08.
    void ReadSmart(std::uint8_t feature) override {
        served.push_back(feature == 0xD0 ? "smart data" : "smart thresholds");
    }

    bool upgrading = false;
    bool smart_page = true;
    bool thresholds_valid = false;
    std::string countdown_text;
    std::vector<std::string> served;
};

TEST(RequestScheduler, DispatchServesOneRequestInPriorityOrder) {
    FakeHost host;
    RequestScheduler scheduler(host);
    // Four requests and five dispatches: one request is served per call, in the order refresh
    // 0x01, settings 0x02, thresholds 0x08, data 0x20. The fifth call finds nothing, and each
    // served bit is cleared.
    scheduler.flags = 0x01 | 0x02 | 0x08 | 0x20;
    for (int i = 0; i < 5; ++i) {
        scheduler.Dispatch();
    }
    EXPECT_THAT(host.served, ElementsAre("refresh", "settings", "smart thresholds", "smart data"));
    EXPECT_EQ(scheduler.flags.load(), 0);
}

TEST(RequestScheduler, RequestInProgressBlocksTheOnesBelow) {
    FakeHost host;
    RequestScheduler scheduler(host);
    scheduler.flags = 0x01 | 0x20;
    // A refresh still in progress holds back itself and the lower-priority data read until
    // ClearInProgress is called.
    scheduler.in_progress = 0x01;
    scheduler.Dispatch();
    EXPECT_TRUE(host.served.empty());
    scheduler.ClearInProgress();
    scheduler.Dispatch();
    EXPECT_THAT(host.served, ElementsAre("refresh"));
}

TEST(RequestScheduler, NothingIsServedWhileDiscoveryIsBusy) {
    FakeHost host;
    RequestScheduler scheduler(host);
    scheduler.flags = 0x21;
    // The argument says whether discovery is busy, so 0x21 counts as work only when it is false.
    EXPECT_FALSE(scheduler.HasWork(true));
    EXPECT_TRUE(scheduler.HasWork(false));
    scheduler.flags = 0x10;  // the armed bit is never served
    EXPECT_FALSE(scheduler.HasWork(false));
}

TEST(RequestScheduler, StatusTimerArmsThenRefreshesAndDropsOtherRequests) {
    FakeHost host;
    RequestScheduler scheduler(host);
    scheduler.flags = 0x02;  // a settings request, cycle not armed
    // The first tick with the cycle unarmed drops the pending settings bit and leaves only the
    // armed bit 0x10. The next tick adds refresh, giving 0x11.
    scheduler.StatusTimerTick();
    EXPECT_EQ(scheduler.flags.load(), 0x10);
    scheduler.StatusTimerTick();
    EXPECT_EQ(scheduler.flags.load(), 0x11);

    host.upgrading = true;  // an upgrade disarms the cycle and raises nothing
    scheduler.flags = 0x10;
    // While an upgrade runs, the tick clears even the armed bit. Once the upgrade ends, the cycle
    // starts over from arming.
    scheduler.StatusTimerTick();
    EXPECT_EQ(scheduler.flags.load(), 0x00);
    host.upgrading = false;
    scheduler.StatusTimerTick();
    EXPECT_EQ(scheduler.flags.load(), 0x10);
}

TEST(RequestScheduler, SmartReadEvery61TicksWithThresholdsUntilValid) {
    FakeHost host;
    RequestScheduler scheduler(host);
    for (int tick = 0; tick < 60; ++tick) {
        scheduler.SmartTimerTick();
    }
    EXPECT_EQ(scheduler.flags.load(), 0);
    EXPECT_EQ(host.countdown_text, "Updates after 1 second.");
    // The 61st tick raises data plus thresholds, 0x20 | 0x08 = 0x28, because the thresholds are
    // not yet valid.
    scheduler.SmartTimerTick();
    EXPECT_EQ(scheduler.flags.load(), 0x28);
    scheduler.SmartTimerTick();  // the countdown waits while the data read is pending
    EXPECT_EQ(scheduler.smart_countdown(), 60);
    EXPECT_EQ(host.countdown_text, "Updating...");

    host.thresholds_valid = true;
    scheduler.flags = 0;
    for (int tick = 0; tick < 61; ++tick) {
        scheduler.SmartTimerTick();
    }
    // Once the thresholds are valid, the same 61 ticks raise only the data read 0x20.
    EXPECT_EQ(scheduler.flags.load(), 0x20);

    host.upgrading = true;
    scheduler.flags = 0;
    // During an upgrade, 200 ticks, more than three full cycles, raise nothing.
    for (int tick = 0; tick < 200; ++tick) {
        scheduler.SmartTimerTick();
    }
    EXPECT_EQ(scheduler.flags.load(), 0);
}

// The ticks a sleeping SMART timer takes at once: only where nothing can show or hold back the
// countdown, and then they end where ticking one by one ends.
TEST(RequestScheduler, TicksThatOnlyCountDownAreTakenAtOnceAlike) {
    struct Case {
        bool smart_page;
        bool upgrading;
        std::uint8_t flags;
        std::uint8_t silent;
    };
    // Only the first case allows skipping: no page, no upgrade and no pending data read, with the
    // whole 60-tick countdown ahead. 0x30 includes the pending data bit 0x20, so it skips nothing.
    for (const Case& c : {Case{false, false, 0x10, 60}, Case{true, false, 0x10, 0},
                          Case{false, true, 0x10, 0}, Case{false, false, 0x30, 0}}) {
        FakeHost host;
        host.smart_page = c.smart_page;
        host.upgrading = c.upgrading;
        RequestScheduler scheduler(host);
        scheduler.flags = c.flags;
        EXPECT_EQ(scheduler.SilentSmartTicks(), c.silent) << c.smart_page << c.upgrading;
    }

    FakeHost host;
    host.smart_page = false;
    RequestScheduler one_by_one(host);
    RequestScheduler at_once(host);
    for (int tick = 0; tick < 30; ++tick) {
        one_by_one.SmartTimerTick();
        at_once.SmartTimerTick();
    }
    for (int tick = 0; tick < 31; ++tick) {
        one_by_one.SmartTimerTick();
    }
    // After 30 ticks, 30 remain. Skipping them and then taking one real tick must leave the same
    // flags and countdown as 61 single ticks.
    ASSERT_EQ(at_once.SilentSmartTicks(), 30);
    at_once.CountDownQuietly(at_once.SilentSmartTicks());
    at_once.SmartTimerTick();
    EXPECT_EQ(at_once.flags.load(), 0x28);
    EXPECT_EQ(at_once.flags.load(), one_by_one.flags.load());
    EXPECT_EQ(at_once.smart_countdown(), one_by_one.smart_countdown());
}

TEST(RequestScheduler, CountdownTexts) {
    // Zero seconds or a pending read both show "Updating...". Otherwise the count is shown, with
    // "second" singular only for 1.
    EXPECT_EQ(RequestScheduler::SmartCountdownText(0, false), "Updating...");
    EXPECT_EQ(RequestScheduler::SmartCountdownText(5, true), "Updating...");
    EXPECT_EQ(RequestScheduler::SmartCountdownText(1, false), "Updates after 1 second.");
    EXPECT_EQ(RequestScheduler::SmartCountdownText(2, false), "Updates after 2 seconds.");
}

}  // namespace
}  // namespace raid::monitor
