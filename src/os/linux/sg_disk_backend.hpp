#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/disk_backend.hpp"
#include "device/storage_inventory.hpp"

namespace raid::os::linux_os {

// Enclosure disks on Linux: whole SCSI disks (/dev/sdX) opened read-only, requests sent with
// the SG_IO ioctl, which reaches the device without the page cache in between. Physical drive
// number N is the N-th path given; volume letters do not exist here. Each open takes the
// flock lock of the device node (see LockExclusive); closing the descriptor releases it.
class SgDiskBackend final : public device::DiskBackend {
  public:
    explicit SgDiskBackend(std::vector<std::string> physical_drive_paths)
        : paths_(std::move(physical_drive_paths)) {}
    // Physical drive N is whatever the inventory lists as drive N when it is opened, so drives
    // that came after a refresh of the inventory are found.
    explicit SgDiskBackend(device::StorageInventory& inventory) : inventory_(&inventory) {}

    device::OpenResult Open(device::DiskSelector selector,
                            std::chrono::milliseconds lock_wait = device::kDiskLockWait) override;
    std::optional<device::DiskError> Execute(device::DiskHandle handle,
                                             const device::ScsiRequest& request,
                                             std::span<std::uint8_t> data) override;
    void Close(device::DiskHandle handle) override;

    // Opens one path and takes its lock; the error names the device and the cause.
    static device::OpenResult OpenPath(const std::string& path,
                                       std::chrono::milliseconds lock_wait = device::kDiskLockWait);

    // What one SG_IO request came to: `ioctl_errno` is the ioctl's errno (0 when the ioctl
    // returned), the rest the status bytes of the request header. Nothing when the request
    // completed: a check condition counts as completed, a request that the host adapter or
    // the driver could not deliver does not.
    static std::optional<device::DiskError> Outcome(int ioctl_errno, std::uint8_t scsi_status,
                                                    std::uint16_t host_status,
                                                    std::uint16_t driver_status);

  private:
    std::vector<std::string> paths_;
    device::StorageInventory* inventory_ = nullptr;
};

}  // namespace raid::os::linux_os
