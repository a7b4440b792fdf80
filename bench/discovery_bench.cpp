// One discovery of ten physical drives, two of them enclosures (drives 1 and 3), against the
// simulated disks in virtual time: sector reads and the time the protocol makes it wait,
// against the protocol's floor.
#include <benchmark/benchmark.h>

#include <atomic>

#include "device/command_codes.hpp"
#include "discovery/discovery.hpp"
#include "firmware/flash_access.hpp"
#include "model/device_selection.hpp"
#include "monitor/status_refresh.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "platform/user_messages.hpp"
#include "protocol_floor.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/quiet_doubles.hpp"

namespace {

using namespace raid;
using testing::QuietMessages;

sim::Scenario TenDrives() {
    sim::Scenario scenario = sim::DefaultScenario();  // drive 0 plain, drive 1 an enclosure
    for (std::uint8_t n = 2; n < 10; ++n) {
        sim::DiskState disk = scenario.disks[n == 3 ? 1 : 0];
        disk.number = n;
        scenario.disks.push_back(disk);
    }
    // The plain disks are internal SATA disks, as on most computers; the enclosures are USB.
    for (sim::DiskState& disk : scenario.disks) {
        disk.bus = disk.enclosure ? device::DiskBus::kUsb : device::DiskBus::kSata;
    }
    return scenario;
}

// Discovery wired to simulated disks in virtual time, as the console wires it.
struct Rig {
    explicit Rig(const sim::Scenario& scenario)
        : disks(scenario, clock),
          inventory(disks),
          transport(disks, clock),
          channel(transport, clock, pump, selection),
          flash(transport, channel, pump, messages, progress),
          discovery({transport, channel, flash, inventory, clock, pump, messages}, selection,
                    records, closing) {
        disks.set_recording(false);
    }
    std::size_t Discover() {
        selection.probing = true;
        discovery.EnumerateDriveLetters();
        discovery.CountPhysicalDrives();
        const std::size_t found = discovery.RunDiscovery();
        selection.probing = false;
        return found;
    }

    platform::VirtualClock clock;
    sim::SimulatedDisks disks;
    sim::SimulatedInventory inventory;
    device::DiskTransport transport;
    platform::NoMessagePump pump;
    model::DeviceSelection selection;
    device::CommandChannel channel;
    QuietMessages messages;
    std::atomic<std::uint32_t> progress{0};
    firmware::FlashAccess flash;
    model::EnclosureRecords records;
    std::atomic<bool> closing{false};
    discovery::Discovery discovery;
};

void BM_DiscoveryOfTenDrives(benchmark::State& state) {
    const sim::Scenario scenario = TenDrives();
    std::uint64_t reads = 0;
    std::uint64_t waited_ms = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        Rig rig(scenario);
        found = rig.Discover();
        reads = rig.disks.opcode_count(device::kOpcodeRead10);
        waited_ms = rig.clock.NowMs();
    }
    // The floor: each enclosure costs probe, information, two flash blocks, the capability
    // query, drive status and rebuild status, each answered at the first poll, with the four
    // 200 ms pauses and a 10 ms pause per poll. A SATA disk cannot be an enclosure and costs
    // nothing; were it probed, it would cost one probe that waits out its 1000 ms limit
    // (101 polls, 10 ms apart): `probed_floor_ms` is that old floor.
    std::uint64_t enclosure_reads = 0;
    for (const bench::Packet& packet :
         {sim::testing::ShortPacket(device::kCmdProbe),
          sim::testing::ShortPacket(device::kCmdReadInfo),
          sim::testing::ShortPacket(device::kCmdSpiRead, 0x01, 0x00, 0x00),
          sim::testing::ShortPacket(device::kCmdSpiRead, 0x01, 0x00, 0x01),
          sim::testing::ShortPacket(device::kCmdSetParameter, 0x33, 0xEF, 0xDF),
          sim::testing::ShortPacket(device::kCmdReadStatus),
          sim::testing::ShortPacket(device::kCmdReadProgress)}) {
        enclosure_reads += bench::CommandReads(packet);
    }
    const std::uint64_t floor_reads = 2 * enclosure_reads;
    const std::uint64_t floor_ms = 2 * (4 * 200 + 7 * 10);
    const std::uint64_t probed_floor_ms = floor_ms + 8 * 101 * 10;
    state.counters["enclosures"] = static_cast<double>(found);
    state.counters["reads"] = static_cast<double>(reads);
    state.counters["reads_floor"] = static_cast<double>(floor_reads);
    state.counters["waited_ms"] = static_cast<double>(waited_ms);
    state.counters["waited_floor_ms"] = static_cast<double>(floor_ms);
    state.counters["waited_over_floor"] =
        static_cast<double>(waited_ms) / static_cast<double>(floor_ms);
    state.counters["probed_floor_ms"] = static_cast<double>(probed_floor_ms);
}
BENCHMARK(BM_DiscoveryOfTenDrives)->Unit(benchmark::kMillisecond);

class RefreshOnly final : public monitor::RefreshHost {
  public:
    bool DeviceChangePending() const override { return false; }
    bool UpgradeRunning() const override { return false; }
    bool Closing() const override { return false; }
    bool IsWatched(std::size_t) const override { return true; }
    void Unwatch(std::size_t) override {}
    bool BuzzerSettingPending() const override { return false; }
    void SetStatusPanel(int, std::string_view) override {}
    void WriteEvents(std::uint8_t) override {}
    void RedrawStatus(std::uint8_t) override {}
    void RefreshScheduleDisplay() override {}
};

// One status refresh of one enclosure that reports fan and temperature: the controller
// information and the drive status, each after its 200 ms pause and answered at the first
// poll (10 ms).
void BM_RefreshCycle(benchmark::State& state) {
    Rig rig(sim::DefaultScenario());
    rig.Discover();
    rig.discovery.Publish();
    auto& disks = rig.disks;
    auto& clock = rig.clock;
    RefreshOnly host;
    monitor::StatusRefresh refresh(
        {rig.transport, rig.channel, rig.selection, rig.records, clock, rig.pump, host});
    refresh.first_pass = false;

    const std::uint64_t reads_before = disks.opcode_count(device::kOpcodeRead10);
    const std::uint64_t ms_before = clock.NowMs();
    for (auto _ : state) {
        refresh.RefreshStatus();
    }
    const double n = static_cast<double>(state.iterations());
    const std::uint64_t floor_reads =
        bench::CommandReads(sim::testing::ShortPacket(device::kCmdReadInfo)) +
        bench::CommandReads(sim::testing::ShortPacket(device::kCmdReadStatus));
    state.counters["reads"] =
        static_cast<double>(disks.opcode_count(device::kOpcodeRead10) - reads_before) / n;
    state.counters["reads_floor"] = static_cast<double>(floor_reads);
    state.counters["waited_ms"] = static_cast<double>(clock.NowMs() - ms_before) / n;
    state.counters["waited_floor_ms"] = 2 * (200 + 10);
}
BENCHMARK(BM_RefreshCycle);

}  // namespace

BENCHMARK_MAIN();
