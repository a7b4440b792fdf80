// The engine on real threads: the discovery and request workers hand their work to the owner
// thread, and stopping asks, wakes and joins them. Also run under ThreadSanitizer.
#include "monitor/headless_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "events/day_log_store.hpp"
#include "monitor/monitor_engine.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/discovery_rig.hpp"
#include "support/quiet_doubles.hpp"
#include "support/sim_rig.hpp"

namespace raid::monitor {
namespace {

using testing::NoNotifier;

class CountingView final : public QuietEngineView {
  public:
    void EventsWritten(std::uint8_t mask) override {
        ++runs;
        last_mask = mask;
    }
    std::atomic<int> runs{0};
    std::atomic<int> last_mask{-1};
};

TEST(HeadlessHost, RunsTheEngineOnThreadsAndStopsIt) {
    HeadlessHost host;
    sim::SimulatedDisks disks(sim::DefaultScenario(), host.clock());
    sim::SimulatedInventory inventory(disks);
    testing::RecordingMessages messages;
    NoNotifier notifier;
    events::MemoryDayLogs logs;
    platform::FixedWallClock wall_clock{{2026, 12, 12, 14, 5, 9}};
    CountingView writer;
    MonitorEngine engine(
        {disks, inventory, host, messages, notifier, {logs, wall_clock, "RAID GUI 1.0", {}}});
    engine.set_view(&writer);

    // Quit once the first refresh after discovery has reported, or after 20 s at the latest.
    const std::uint64_t start = host.clock().NowMs();
    const int watch = host.AddTimer(20, [&] {
        if (writer.runs > 0 || host.clock().NowMs() - start > 20000) {
            host.Quit();
        }
    });
    host.EnableTimer(watch, true);
    engine.Start();
    host.Run();
    engine.Stop();

    EXPECT_EQ(engine.discoveries(), 1u);
    EXPECT_EQ(writer.runs, 1);
    EXPECT_EQ(writer.last_mask, 0x01);
    EXPECT_EQ(engine.selection().published.count, 1u);
    testing::AuditRequests(disks);
}

TEST(HeadlessHost, AWorkerSleepsUntilTheOwnerGivesItWork) {
    HeadlessHost host;
    std::atomic<bool> work{false};
    std::atomic<int> steps{0};
    host.StartWorker(
        "sleeper", [&] { return work.load(); },
        [&] {
            ++steps;
            work = false;
            return 10U;
        });
    // Twenty owner ticks without work, then one that raises it; the owner quits once the
    // worker has taken it, or after 4000 ticks at the latest.
    int ticks = 0;
    int steps_before_work = -1;
    const int timer = host.AddTimer(5, [&] {
        ++ticks;
        if (ticks == 20) {
            steps_before_work = steps;
            work = true;
        }
        if ((ticks > 20 && steps > 0) || ticks == 4000) {
            host.Quit();
        }
    });
    host.EnableTimer(timer, true);
    host.Run();
    host.StopWorkers();
    EXPECT_EQ(steps_before_work, 0);
    EXPECT_EQ(steps, 1);
}

TEST(HeadlessHost, StoppingReleasesAWorkerWaitingForTheOwner) {
    HeadlessHost host;
    std::atomic<int> steps{0};
    host.StartWorker(
        "waiter", [] { return true; },
        [&] {
            ++steps;
            host.RunOnOwner([] {});  // the owner never runs: Run() is not called
            return 10U;
        });
    while (steps == 0) {
        std::this_thread::yield();
    }
    host.StopWorkers();  // must not hang
    EXPECT_GE(steps, 1);
}

TEST(HeadlessHost, AnOwnerWorkerStepsOnTheOwnerOnlyWhileItHasWork) {
    HeadlessHost host;
    std::atomic<int> work{0};
    std::atomic<int> steps{0};
    std::atomic<int> steps_elsewhere{0};
    std::thread::id owner;
    host.StartOwnerWorker(
        "handover", [&] { return work.load() > 0; },
        [&] {
            ++steps;
            steps_elsewhere += std::this_thread::get_id() == owner ? 0 : 1;
            --work;
            return 1U;
        });
    // Twenty owner ticks without work, then three steps' worth; the owner quits once they are
    // taken, or after 4000 ticks at the latest.
    int ticks = 0;
    int steps_before_work = -1;
    const int timer = host.AddTimer(5, [&] {
        owner = std::this_thread::get_id();
        ++ticks;
        if (ticks == 20) {
            steps_before_work = steps;
            work = 3;
        }
        if ((ticks > 20 && work == 0) || ticks == 4000) {
            host.Quit();
        }
    });
    host.EnableTimer(timer, true);
    host.Run();
    host.StopWorkers();
    EXPECT_EQ(steps_before_work, 0);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(steps_elsewhere, 0);
}

TEST(HeadlessHost, ARearmedTimerTicksFirstAfterItsNewDelay) {
    HeadlessHost host;
    constexpr std::uint32_t kHour = 3'600'000;
    bool rearmed_ticked = false;
    const int rearmed = host.AddTimer(kHour, [&] {
        rearmed_ticked = true;
        host.Quit();
    });
    host.EnableTimer(rearmed, true);
    int ticks = 0;
    const int timer = host.AddTimer(5, [&] {
        if (++ticks == 1) {
            EXPECT_TRUE(host.RearmTimer(rearmed, 1));
        }
        if (ticks == 4000) {
            host.Quit();
        }
    });
    host.EnableTimer(timer, true);
    host.Run();
    EXPECT_TRUE(rearmed_ticked);
}

// The owner's sleeps are put off and add up; looking at the clock or going out to a disk takes
// them, so nothing sees time that has not passed. Only lower bounds: they cannot fail by load.
TEST(OwnerPacedClock, TheOwnersSleepsAddUpAndAreTakenBeforeTheTimeIsSeen) {
    OwnerPacedClock clock;
    clock.set_owner(std::this_thread::get_id());
    const std::uint64_t start = clock.NowMs();
    clock.SleepMs(10);
    clock.SleepMs(200);
    EXPECT_GE(clock.NowMs(), start + 210);
    clock.SleepMs(30);
    clock.CatchUp();
    platform::SystemClock system;
    EXPECT_GE(system.NowMs(), start + 240);

    // Another thread's sleep is its own, taken at once.
    std::uint64_t other_slept = 0;
    std::thread other([&] {
        const std::uint64_t before = system.NowMs();
        clock.SleepMs(20);
        other_slept = system.NowMs() - before;
    });
    other.join();
    EXPECT_GE(other_slept, 20u);
    clock.set_owner({});
}

TEST(HeadlessHost, ACallPostedAsTheOwnerQuitsIsReleased) {
    HeadlessHost host;
    std::atomic<bool> ran{false};
    std::thread poster([&] { host.RunOnOwner([&] { ran = true; }); });
    host.Quit();
    host.Run();  // returns at once: the call, posted before or after, must not hang its caller
    poster.join();
    host.StopWorkers();
    SUCCEED();
}

}  // namespace
}  // namespace raid::monitor
