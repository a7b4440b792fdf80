#pragma once

#include <cstdint>
#include <vector>

#include "device/command_channel.hpp"
#include "device/disk_transport.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"

namespace raid::testing {

// Counts how often the channel let the user interface process its messages.
class CountingPump final : public platform::MessagePump {
  public:
    void ProcessPending() override { ++calls; }
    std::uint64_t calls = 0;
};

// The console's command channel wired to simulated disks in virtual time, addressing one
// enclosure disk, with the disks' request record on. Every request the disks saw is audited
// when the rig goes away.
struct SimRig {
    explicit SimRig(const sim::Scenario& scenario = sim::DefaultScenario(), std::uint8_t drive = 1);
    ~SimRig();
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    // LBAs of the READ(10) requests recorded so far, in order.
    std::vector<std::uint32_t> ReadLbas() const;
    // How many reads of `lba` were recorded.
    std::size_t ReadsOf(std::uint32_t lba) const;

    platform::VirtualClock clock;
    sim::SimulatedDisks disks;
    device::DiskTransport transport;
    CountingPump pump;
    device::FixedCommandTarget target;
    device::CommandChannel channel;
};

// Adds the requests of a set of simulated disks to the audit of the whole test run, which
// fails the run if any request carried an opcode other than READ(10) or INQUIRY.
void AuditRequests(const sim::SimulatedDisks& disks);

}  // namespace raid::testing
