// The whole monitoring engine on simulated disks in virtual time: when the first discovery's
// list is published after start-up, and how many worker steps an idle minute costs.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "events/day_log_store.hpp"
#include "monitor/monitor_engine.hpp"
#include "monitor/virtual_time_host.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/quiet_doubles.hpp"

namespace {

using namespace raid;
using testing::NoNotifier;
using testing::QuietMessages;

// Counts each `EventsWritten` call; `BM_IdleMinute` reports the difference over its measured
// minute as `refreshes`.
class CountingWriter final : public monitor::QuietEngineView {
  public:
    void EventsWritten(std::uint8_t) override { ++refreshes; }
    std::uint64_t refreshes = 0;
};

// Members are built in declaration order, so `host` comes before `disks`, which takes
// `host.clock()`, and `engine` comes last, after every part it is given. The view is attached
// before `Start()`, so event writes from the engine's first steps are already counted.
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
        disks.set_recording(false);
        engine.set_view(&writer);
        engine.Start();
    }

    monitor::VirtualTimeHost host;
    sim::SimulatedDisks disks;
    sim::SimulatedInventory inventory;
    QuietMessages messages;
    NoNotifier notifier;
    events::MemoryDayLogs logs;
    platform::FixedWallClock wall_clock{{2026, 12, 12, 14, 5, 9}};
    CountingWriter writer;
    monitor::MonitorEngine engine;
};

// The built-in scenario (argument 0: a plain system disk on drive 0, whose probe waits out its
// 1 s limit, and the enclosure on drive 1) or the enclosure alone (argument 1).
sim::Scenario StartUpScenario(std::int64_t alone) {
    sim::Scenario scenario = sim::DefaultScenario();
    // Any nonzero argument drops every disk that is not an enclosure, leaving only the enclosure.
    if (alone != 0) {
        std::erase_if(scenario.disks, [](const sim::DiskState& disk) { return !disk.enclosure; });
    }
    return scenario;
}

void BM_StartUpToPublishedList(benchmark::State& state) {
    const sim::Scenario scenario = StartUpScenario(state.range(0));
    std::uint64_t published_ms = 0;
    for (auto _ : state) {
        EngineRig rig(scenario);
        // Virtual time advances 1 ms at a time, so `published_ms` is the first whole millisecond
        // at which the list has entries. It is 10000 if nothing is published by then. Only the
        // last iteration's value is reported.
        while (rig.engine.selection().published.count == 0 && rig.host.clock().NowMs() < 10000) {
            rig.host.RunFor(1);
        }
        published_ms = rig.host.clock().NowMs();
    }
    state.counters["published_ms"] = static_cast<double>(published_ms);
}
BENCHMARK(BM_StartUpToPublishedList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IdleMinute(benchmark::State& state) {
    std::uint64_t steps = 0;
    std::uint64_t refreshes = 0;
    for (auto _ : state) {
        EngineRig rig(sim::DefaultScenario());
        // The first 10 s cover start-up and discovery and are left out. Only the following 60 s
        // are counted.
        rig.host.RunFor(10000);
        // Sums the steps of the three named workers.
        const auto all_steps = [&] {
            return rig.host.worker_steps("discovery") + rig.host.worker_steps("requests") +
                   rig.host.worker_steps("mail");
        };
        const std::uint64_t steps_before = all_steps();
        const std::uint64_t refreshes_before = rig.writer.refreshes;
        rig.host.RunFor(60000);
        steps = all_steps() - steps_before;
        refreshes = rig.writer.refreshes - refreshes_before;
    }
    state.counters["worker_steps"] = static_cast<double>(steps);
    state.counters["refreshes"] = static_cast<double>(refreshes);
}
BENCHMARK(BM_IdleMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
