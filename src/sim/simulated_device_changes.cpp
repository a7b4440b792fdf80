/*
 * Reports plug changes by comparing a 16-bit mask of plugged drives against the mask saved at the
 * previous call. It also converts the timeline's time to the next plug change into the watcher's
 * clock.
 */
#include "sim/simulated_device_changes.hpp"

namespace raid::sim {

SimulatedDeviceChanges::SimulatedDeviceChanges(SimulatedDisks& disks, std::uint32_t speed)
    : disks_(&disks), speed_(speed > 0 ? speed : 1), plugged_(PluggedDisks()) {}

std::optional<std::uint64_t> SimulatedDeviceChanges::MsToNextChange() {
    const std::optional<std::uint64_t> timeline_ms = disks_->MsToNextPlugChange();
    if (!timeline_ms) {
        return std::nullopt;
    }
    // Rounded up: asked earlier, the change would not have come yet.
    return (*timeline_ms + speed_ - 1) / speed_;
}

bool SimulatedDeviceChanges::TakeChanges() {
    const std::uint16_t plugged = PluggedDisks();
    const bool changed = plugged != plugged_;
    plugged_ = plugged;
    return changed;
}

std::uint16_t SimulatedDeviceChanges::PluggedDisks() {
    // Replays due timeline events first, because plugged() alone does not advance the timeline.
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
