#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/storage_inventory.hpp"
#include "sim/simulated_disks.hpp"

namespace raid::sim {

// The drives and volumes of the simulated disks, as discovery sees them. Physical drive N is
// there while scenario disk N exists and is plugged, with the path "sim:N", the stable id
// "sim-disk-N" and the scenario disk's bus. Each plain disk holds one fixed volume, as a system
// disk would: the plain disks in drive number order get the letters C, D, ... for good, and a
// volume is listed while its disk is plugged. The volume starts at kVolumeStart and is
// kVolumeLength bytes long. Enclosures hold no volume. The scenario's timeline is applied before
// every answer.
class SimulatedInventory final : public device::StorageInventory {
  public:
    static constexpr std::uint64_t kVolumeStart = std::uint64_t{1} << 20;   // 1 MiB
    static constexpr std::uint64_t kVolumeLength = std::uint64_t{1} << 39;  // 512 GiB
    static constexpr std::string_view kPathPrefix = "sim:";  // followed by the drive number

    // `disks` must outlive the inventory.
    explicit SimulatedInventory(SimulatedDisks& disks) : disks_(&disks) {}

    std::uint32_t LogicalDriveMask() override;
    std::uint8_t DriveType(char letter) override;
    device::VolumeQuery QueryVolume(char letter) override;
    std::string VolumeName(char letter) override;
    std::optional<device::PhysicalDiskInfo> PhysicalDisk(std::uint8_t number) override;

  private:
    // The plugged plain disk that holds the volume of `letter`.
    std::optional<std::uint8_t> VolumeDisk(char letter);

    SimulatedDisks* disks_;
};

}  // namespace raid::sim
