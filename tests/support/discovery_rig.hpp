#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "device/command_channel.hpp"
#include "discovery/discovery.hpp"
#include "firmware/flash_access.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "support/recording_messages.hpp"

namespace raid::testing {

// Discovery wired to simulated disks in virtual time, as the console wires it.
struct DiscoveryRig {
    explicit DiscoveryRig(const sim::Scenario& scenario = sim::DefaultScenario());
    ~DiscoveryRig();

    // One whole discovery as the console's first one runs: counts, probe, publish.
    std::size_t DiscoverAndPublish();

    platform::VirtualClock clock;
    sim::SimulatedDisks disks;
    sim::SimulatedInventory inventory;
    device::DiskTransport transport;
    platform::NoMessagePump pump;
    model::DeviceSelection selection;
    device::CommandChannel channel;
    RecordingMessages messages;
    std::atomic<std::uint32_t> flash_progress{0};
    firmware::FlashAccess flash;
    model::EnclosureRecords records;
    std::atomic<bool> closing{false};
    discovery::Discovery discovery;
};

}  // namespace raid::testing
