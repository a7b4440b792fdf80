#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/storage_inventory.hpp"

namespace raid::os::linux_os {

// Disks and volumes as sysfs and the mount table show them. Physical drives 0-9 are the whole
// SCSI disks of /sys/block (USB and SATA disks alike), numbered in the order of their SCSI
// address (host, channel, target, lun), so that an enclosure keeps its number across restarts.
// Volumes are the mounted filesystems on those disks, one per block device (its first mount
// point in the mount table), ordered by drive number and then by where they start on the
// disk, and named by the letters C to Z in that order. Each drive's bus is the one its device
// path runs through (USB, SATA, virtio), or unknown.
//
// Everything is read at construction and again by Refresh(); the other calls answer from what
// was read. `root` stands in for "/" so that tests can use a tree of their own; device paths
// keep their real text ("/dev/sdb") whatever the root.
class SysfsStorageInventory final : public device::StorageInventory {
  public:
    // Disks beyond device::kMaxPhysicalDrives are not listed; mounted volumes get the letters
    // from C up, as many as there are letters (device::kMaxDriveLetters).

    explicit SysfsStorageInventory(std::filesystem::path root = "/");

    // Reads disks, partitions, mounts and persistent names again.
    void Refresh() override;
    // What the last read could not use, each naming the file and the cause. A system without
    // disks or mounts has none.
    const std::vector<std::string>& problems() const { return problems_; }
    // The device path of each physical drive, indexed by drive number: what SgDiskBackend
    // opens. Build the backend again after a Refresh that changed the list.
    std::vector<std::string> PhysicalDrivePaths() const;

    std::uint32_t LogicalDriveMask() override;
    std::uint8_t DriveType(char letter) override;
    device::VolumeQuery QueryVolume(char letter) override;
    std::string VolumeName(char letter) override;
    std::optional<device::PhysicalDiskInfo> PhysicalDisk(std::uint8_t number) override;

  private:
    struct Volume {
        device::VolumeExtent extent;
        bool removable = false;
        std::string mount_point;
    };

    const Volume* FindVolume(char letter) const;

    std::filesystem::path root_;
    std::vector<device::PhysicalDiskInfo> disks_;
    std::vector<Volume> volumes_;  // letter 'C' + index
    std::vector<std::string> problems_;
};

}  // namespace raid::os::linux_os
