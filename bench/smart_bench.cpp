// One SMART read of both drives of the simulated enclosure, every wait in virtual time: wall
// time, sector reads against the protocol floor, and the virtual time the read takes.
#include <benchmark/benchmark.h>

#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "model/smart_records.hpp"
#include "monitor/smart_read.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "protocol_floor.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"

namespace {

using namespace raid;

constexpr std::uint8_t kEnclosureDrive = 1;
constexpr std::uint8_t kDrives = 2;
constexpr std::uint8_t kParts = monitor::SmartRead::kParts;

struct Rig {
    Rig()
        : disks(sim::DefaultScenario(), clock),
          transport(disks, clock),
          channel(transport, clock, pump, selection) {
        disks.set_recording(false);
        selection.published.entries[0] = model::kEntryEnclosureBit | kEnclosureDrive;
        selection.published.count = 1;
        // Both drives in service, as a status refresh finds them.
        records.status[kEnclosureDrive][model::status::kDriveFlags] = model::status::kBothInService;
    }
    platform::VirtualClock clock;
    sim::SimulatedDisks disks;
    device::DiskTransport transport;
    platform::NoMessagePump pump;
    model::DeviceSelection selection;
    device::CommandChannel channel;
    model::EnclosureRecords records;
    model::SmartRecords smart;
};

// An ATA command and the fetches of its four parts, for one drive.
std::uint64_t AtaReads(std::uint8_t feature, std::uint8_t drive) {
    std::uint64_t reads = bench::CommandReads(sim::testing::LongPacket(
        device::kCmdAtaCommand, feature, drive, 0, sim::testing::AtaFrame(feature)));
    for (std::uint8_t part = 1; part <= kParts; ++part) {
        reads += bench::CommandReads(
            sim::testing::ShortPacket(device::kCmdAtaFetch, feature, drive, part));
    }
    return reads;
}

// The data read asks IDENTIFY for word 106 first; the thresholds read does not.
std::uint64_t SmartReadFloor(std::uint8_t feature) {
    std::uint64_t reads = 0;
    for (std::uint8_t drive = 0; drive < kDrives; ++drive) {
        if (feature == device::kSmartReadData) {
            reads += AtaReads(device::kAtaIdentify, drive);
        }
        reads += AtaReads(feature, drive);
    }
    return reads;
}

void Measure(benchmark::State& state, std::uint8_t feature) {
    Rig rig;
    monitor::SmartRead read({rig.channel, rig.selection, rig.records, rig.smart});
    (void)read.ReadSmart(feature);  // warm up
    const std::uint64_t floor = SmartReadFloor(feature);
    const std::uint64_t reads_before = rig.disks.request_count();
    const std::uint64_t ms_before = rig.clock.NowMs();
    for (auto _ : state) {
        if (read.ReadSmart(feature).error) {
            state.SkipWithError("the SMART read failed");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double reads = static_cast<double>(rig.disks.request_count() - reads_before) / n;
    state.counters["reads_per_read"] = reads;
    state.counters["protocol_floor"] = static_cast<double>(floor);
    state.counters["virtual_ms_per_read"] = static_cast<double>(rig.clock.NowMs() - ms_before) / n;
    if (reads != static_cast<double>(floor)) {
        state.SkipWithError("sector reads per SMART read differ from the protocol floor");
    }
}

void BM_SmartData(benchmark::State& state) {
    Measure(state, device::kSmartReadData);
}
BENCHMARK(BM_SmartData);

void BM_SmartThresholds(benchmark::State& state) {
    Measure(state, device::kSmartReadThresholds);
}
BENCHMARK(BM_SmartThresholds);

}  // namespace

BENCHMARK_MAIN();
