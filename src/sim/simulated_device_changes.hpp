#pragma once

#include <cstdint>

#include "device/storage_inventory.hpp"
#include "sim/simulated_disks.hpp"

namespace raid::sim {

// Device changes of the simulated disks: a change is reported when the set of plugged disks
// differs from the one seen at the last call (or at construction), whether the scenario's
// timeline or a test plugged or unplugged them. There is nothing to watch, so
// FileDescriptor() is -1.
class SimulatedDeviceChanges final : public device::DeviceChangeSource {
  public:
    // `disks` must outlive the source.
    explicit SimulatedDeviceChanges(SimulatedDisks& disks);

    bool TakeChanges() override;

  private:
    std::uint16_t PluggedDisks();  // bit N: disk N is plugged

    SimulatedDisks* disks_;
    std::uint16_t plugged_;
};

}  // namespace raid::sim
