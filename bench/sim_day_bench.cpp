// A day of monitoring against the simulated enclosure in virtual time: discovery, then the
// 5-second status refresh for 24 hours, as `raidctl monitor --sim` and the console's demo run
// it. Reports how many requests the simulated disks served, how many of them they still hold
// in their record, and how much the process grew while the day ran.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "events/day_log_store.hpp"
#include "events/notifier.hpp"
#include "monitor/monitor_engine.hpp"
#include "monitor/virtual_time_host.hpp"
#include "platform/user_messages.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/quiet_doubles.hpp"

namespace {

using namespace raid;
using testing::NoNotifier;
using testing::QuietMessages;

constexpr std::uint64_t kDayMs = 24ULL * 60 * 60 * 1000;

// Resident set size in kB, from /proc/self/status; 0 where there is none.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) {
            return kb;
        }
    }
    return 0;
}

void BM_SimulatedDayOfMonitoring(benchmark::State& state) {
    for (auto _ : state) {
        monitor::VirtualTimeHost host;
        sim::SimulatedDisks disks(sim::DefaultScenario(), host.clock());
        sim::SimulatedInventory inventory(disks);
        QuietMessages messages;
        NoNotifier notifier;
        events::MemoryDayLogs logs;
        platform::FixedWallClock wall_clock{{2026, 12, 12, 14, 5, 9}};
        monitor::MonitorEngine engine(
            {disks, inventory, host, messages, notifier, {logs, wall_clock, "RAID GUI 1.0", {}}});
        engine.Start();
        host.RunFor(60000);  // discovery and the first refreshes settle
        const long rss_before = ResidentKb();
        const std::uint64_t requests_before = disks.request_count();
        host.RunFor(kDayMs);
        const long rss_after = ResidentKb();
        engine.Stop();

        state.counters["requests"] = static_cast<double>(disks.request_count() - requests_before);
        state.counters["record_entries"] = static_cast<double>(disks.requests().size());
        state.counters["rss_growth_kB"] = static_cast<double>(rss_after - rss_before);
        state.counters["foreign_opcodes"] = static_cast<double>(disks.foreign_opcode_count());
    }
}
BENCHMARK(BM_SimulatedDayOfMonitoring)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
