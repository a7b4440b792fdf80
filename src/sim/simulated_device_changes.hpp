#pragma once

#include <cstdint>
#include <optional>

#include "device/storage_inventory.hpp"
#include "sim/simulated_disks.hpp"

namespace raid::sim {

// Device changes of the simulated disks: a change is reported when the set of plugged disks
// differs from the one seen at the last call (or at construction), whether the scenario's
// timeline or a test plugged or unplugged them. There is nothing to watch, so
// FileDescriptor() is -1; the timeline's changes are foreseen, the changes a test makes are not
// (it asks TakeChanges() itself).
class SimulatedDeviceChanges final : public device::DeviceChangeSource {
  public:
    // `disks` must outlive the source; their timeline runs `speed` times faster than the clock
    // of whoever watches.
    explicit SimulatedDeviceChanges(SimulatedDisks& disks, std::uint32_t speed = 1);

    bool TakeChanges() override;
    bool ForeseesChanges() const override { return true; }
    std::optional<std::uint64_t> MsToNextChange() override;

  private:
    std::uint16_t PluggedDisks();  // bit N: disk N is plugged

    SimulatedDisks* disks_;
    std::uint32_t speed_;
    std::uint16_t plugged_;
};

}  // namespace raid::sim
