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
#include "protocol_floor.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"

namespace {

// Allocations are counted only while a measured command runs.
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<bool> g_counting{false};

}  // namespace

// Every allocation of the benchmark binary is counted; the replaced operators pair malloc with
// free, which the compiler cannot tell once it inlines a new-expression next to them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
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

template <typename Command>
void Measure(benchmark::State& state, Rig& rig, const bench::Packet& packet, Command command) {
    (void)command();  // warm up: the first command may size the simulator's own buffers
    const std::uint64_t floor = bench::CommandReads(packet);
    const std::uint64_t reads_before = rig.disks.request_count();
    const std::uint64_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        g_counting.store(true, std::memory_order_relaxed);
        const auto result = command();
        g_counting.store(false, std::memory_order_relaxed);
        if (!device::Succeeded(result)) {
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
    Measure(state, rig, sim::testing::ShortPacket(device::kCmdReadStatus),
            [&] { return rig.channel.ExecuteCommand(device::kCmdReadStatus, answer); });
}
BENCHMARK(BM_ShortCommand);

void BM_LongCommand(benchmark::State& state) {
    Rig rig;
    const device::ScopedDisk disk(rig.transport, device::PhysicalDrive(kEnclosureDrive));
    std::array<std::uint8_t, 128> data{};
    std::iota(data.begin(), data.end(), std::uint8_t{1});  // no equal neighbours
    constexpr std::uint32_t kAddress = 0x1000;
    constexpr std::uint32_t kBlock = kAddress >> 7;  // 128-byte units, high byte first
    const bench::Packet packet = sim::testing::LongPacket(
        device::kCmdSpiProgram, 0x01, kBlock >> 8, kBlock & 0xFF, {data.begin(), data.end()});
    Measure(state, rig, packet,
            [&] { return rig.channel.SpiProgramBlock(disk.handle(), kAddress, data); });
}
BENCHMARK(BM_LongCommand);

}  // namespace

BENCHMARK_MAIN();
