#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/storage_inventory.hpp"

namespace raid::os::windows {

// Volumes and physical drives as Windows lists them: drive letters from GetLogicalDrives,
// their types from GetDriveTypeA, where each volume lives from the volume's disk extents, and
// physical drives by trying \\.\PhysicalDriveN. Every handle is closed before a call returns.
// Volumes and drives are opened without access rights, which is all the extent query and an
// existence test need, so neither depends on running as administrator. A drive's bus comes
// from its storage device descriptor; a bus that says nothing about enclosures is unknown.
class WindowsStorageInventory final : public device::StorageInventory {
  public:
    std::uint32_t LogicalDriveMask() override;
    std::uint8_t DriveType(char letter) override;
    device::VolumeQuery QueryVolume(char letter) override;
    std::string VolumeName(char letter) override;
    std::optional<device::PhysicalDiskInfo> PhysicalDisk(std::uint8_t number) override;
};

}  // namespace raid::os::windows
