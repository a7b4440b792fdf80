#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "device/command_channel.hpp"
#include "device/device_selection.hpp"
#include "device/discovery.hpp"
#include "firmware/flash_access.hpp"
#include "monitor/enclosure_records.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "platform/user_messages.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"

namespace raid::testing {

// Keeps every message and status panel text, in order.
class RecordingMessages final : public platform::UserMessages {
  public:
    void ShowMessage(std::string_view text, std::string_view caption,
                     platform::MessageIcon) override {
        messages.push_back(std::string(caption) + ": " + std::string(text));
    }
    void SetStatusPanel(int panel, std::string_view text) override {
        panels.push_back(std::to_string(panel) + ": " + std::string(text));
    }
    std::vector<std::string> messages;
    std::vector<std::string> panels;
};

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
    device::DeviceSelection selection;
    device::CommandChannel channel;
    RecordingMessages messages;
    std::atomic<std::uint32_t> flash_progress{0};
    firmware::FlashAccess flash;
    monitor::EnclosureRecords records;
    std::atomic<bool> closing{false};
    device::Discovery discovery;
};

}  // namespace raid::testing
