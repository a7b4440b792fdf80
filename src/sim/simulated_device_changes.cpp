#include "sim/simulated_device_changes.hpp"

namespace raid::sim {

SimulatedDeviceChanges::SimulatedDeviceChanges(SimulatedDisks& disks)
    : disks_(&disks), plugged_(PluggedDisks()) {}

bool SimulatedDeviceChanges::TakeChanges() {
    const std::uint16_t plugged = PluggedDisks();
    const bool changed = plugged != plugged_;
    plugged_ = plugged;
    return changed;
}

std::uint16_t SimulatedDeviceChanges::PluggedDisks() {
    disks_->Update();
    std::uint16_t plugged = 0;
    for (std::uint8_t n = 0; n <= kMaxPhysicalDrive; ++n) {
        if (disks_->plugged(n)) {
            plugged |= static_cast<std::uint16_t>(1U << n);
        }
    }
    return plugged;
}

}  // namespace raid::sim
