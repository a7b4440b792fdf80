// Cost of one controller command through the simulated enclosure, with every wait in virtual
// time: wall time, sector reads against the protocol floor, and heap allocations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>

#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Every allocation of the benchmark binary is counted; the replaced operators pair malloc with
// free, which the compiler cannot tell once it inlines a new-expression next to them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace raid;

constexpr std::uint8_t kEnclosureDrive = 1;

struct Rig {
    Rig()
        : disks(sim::DefaultScenario(), clock),
          transport(disks, clock),
          target(device::PhysicalDrive(kEnclosureDrive)),
          channel(transport, clock, pump, target) {
        disks.set_recording(false);
    }
    platform::VirtualClock clock;
    sim::SimulatedDisks disks;
    device::DiskTransport transport;
    platform::NoMessagePump pump;
    device::FixedCommandTarget target;
    device::CommandChannel channel;
};

// Reads a command needs at least: its packet sectors, a separator between equal neighbours,
// and one poll (separator and reply sector).
std::uint64_t ProtocolFloor(const device::CommandPacket& packet) {
    device::SectorSequence sequence{};
    const std::size_t n = packet.BuildSectorSequence(sequence);
    std::uint64_t separators = 0;
    for (std::size_t i = 1; i < n; ++i) {
        separators += sequence[i] == sequence[i - 1] ? 1 : 0;
    }
    return n + separators + 2;
}

template <typename Command>
void Measure(benchmark::State& state, Rig& rig, Command command) {
    (void)command();  // warm up: the first command may size the simulator's own buffers
    const std::uint64_t floor = ProtocolFloor(rig.channel.packet());
    const std::uint64_t reads_before = rig.disks.request_count();
    const std::uint64_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        if (!device::Succeeded(command())) {
            state.SkipWithError("the command failed");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double reads = static_cast<double>(rig.disks.request_count() - reads_before) / n;
    state.counters["reads_per_cmd"] = reads;
    state.counters["protocol_floor"] = static_cast<double>(floor);
    state.counters["allocs_per_cmd"] =
        static_cast<double>(g_allocations.load() - allocations_before) / n;
    if (reads != static_cast<double>(floor)) {
        state.SkipWithError("sector reads per command differ from the protocol floor");
    }
}

void BM_ShortCommand(benchmark::State& state) {
    Rig rig;
    device::ReplySector answer{};
    Measure(state, rig, [&] { return rig.channel.ExecuteCommand(device::kCmdReadStatus, answer); });
}
BENCHMARK(BM_ShortCommand);

void BM_LongCommand(benchmark::State& state) {
    Rig rig;
    const device::ScopedDisk disk(rig.transport, device::PhysicalDrive(kEnclosureDrive));
    std::array<std::uint8_t, 128> data{};
    std::iota(data.begin(), data.end(), std::uint8_t{1});  // no equal neighbours
    Measure(state, rig, [&] { return rig.channel.SpiProgramBlock(disk.handle(), 0x1000, data); });
}
BENCHMARK(BM_LongCommand);

}  // namespace

BENCHMARK_MAIN();
