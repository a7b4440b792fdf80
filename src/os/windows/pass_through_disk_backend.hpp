#pragma once

#include "device/disk_backend.hpp"

namespace raid::os::windows {

// Enclosure disks through the Windows storage pass-through interface: \\.\PhysicalDriveN or
// \\.\X: opened with CreateFileA, requests sent with IOCTL_SCSI_PASS_THROUGH_DIRECT.
class PassThroughDiskBackend final : public device::DiskBackend {
  public:
    device::OpenResult Open(device::DiskSelector selector) override;
    std::optional<device::DiskError> Execute(device::DiskHandle handle,
                                             const device::ScsiRequest& request,
                                             std::span<std::uint8_t> data) override;
    void Close(device::DiskHandle handle) override;
};

}  // namespace raid::os::windows
