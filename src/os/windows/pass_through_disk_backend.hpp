#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "device/disk_backend.hpp"

namespace raid::os::windows {

// Enclosure disks through the Windows storage pass-through interface: \\.\PhysicalDriveN or
// \\.\X: opened with CreateFileA, requests sent with IOCTL_SCSI_PASS_THROUGH_DIRECT.
//
// An open of a physical drive takes the drive's lock: a named mutex of the session, shared by
// every console that runs in it, and within this backend a table of the drives it has open (a
// Windows mutex lets its owning thread in again, the lock must not). A mutex left by a console
// that ended without closing counts as free. A mutex is released only by the thread that owns
// it: close a disk on the thread that opened it. Volumes (drive letters) take no lock: nothing
// talks to the controller through them.
class PassThroughDiskBackend final : public device::DiskBackend {
  public:
    device::OpenResult Open(device::DiskSelector selector,
                            std::chrono::milliseconds lock_wait = device::kDiskLockWait) override;
    std::optional<device::DiskError> Execute(device::DiskHandle handle,
                                             const device::ScsiRequest& request,
                                             std::span<std::uint8_t> data) override;
    void Close(device::DiskHandle handle) override;

  private:
    // A physical drive this backend has open, or is opening (handle still kInvalidDisk).
    struct LockedDrive {
        std::uint8_t drive = 0;
        device::DiskHandle handle = device::kInvalidDisk;
        void* mutex = nullptr;  // the named mutex, owned by the opening thread
    };

    device::OpenResult OpenLocked(device::DiskSelector selector,
                                  std::chrono::steady_clock::time_point deadline);
    void Unlock(std::uint8_t drive, void* mutex);

    std::mutex mutex_;
    std::condition_variable released_;
    std::vector<LockedDrive> locked_;
};

}  // namespace raid::os::windows
