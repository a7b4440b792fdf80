#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "device/disk_error.hpp"
#include "device/disk_selector.hpp"
#include "device/scsi_request.hpp"

namespace raid::device {

// A disk opened by a backend. The value is the backend's own (a file descriptor, a Windows
// handle, an index into the simulated disks); kInvalidDisk marks a failed open.
using DiskHandle = std::intptr_t;
inline constexpr DiskHandle kInvalidDisk = -1;

struct OpenResult {
    OpenResult() = default;
    OpenResult(DiskHandle opened, std::string why = {}, std::error_code system_error = {})
        : handle(opened), error(std::move(why)), cause(system_error) {}

    DiskHandle handle = kInvalidDisk;
    std::string error;  // why the open failed, naming the device; empty on success
    // The operating system's error of a failed open: an errno value on Linux; on Windows the
    // common GetLastError values as their errno equivalents, others as system errors. Empty
    // when the failure is not the system's (no such drive number, not a pass-through device).
    std::error_code cause;

    bool ok() const { return handle != kInvalidDisk; }
};

// Every open of a disk takes an exclusive lock on it, held until the disk is closed: a command
// is a sequence of sector reads, and two programs (or threads) reading sequences on one disk at
// once would garble each other's commands. The lock belongs to the open handle and is not
// re-entrant: a second open of a disk that is open waits, whoever makes it. The caller chooses
// how long: commands and discovery wait a few seconds for a short command of another console
// to end, the periodic status refresh tries once and leaves a busy disk for its next round.
inline constexpr std::chrono::milliseconds kDiskLockWait{3000};
inline constexpr std::chrono::milliseconds kNoLockWait{0};
// How often a wait for the lock tries again, where the system offers no wait of its own.
inline constexpr std::chrono::milliseconds kDiskLockRetry{10};

// The cause of an open that did not get the lock in time: callers tell it from a disk that is
// gone (DescribeDiskInUse words it).
inline constexpr std::errc kDiskInUse = std::errc::device_or_resource_busy;
inline bool IsDiskInUse(const std::error_code& cause) {
    return cause == kDiskInUse;
}

// The operating system's side of disk access: open a disk by selector, run one pass-through
// request on it, close it. Implemented for Linux (SG_IO), Windows (SCSI pass-through) and the
// simulated enclosure. Callers never use a backend directly: every request goes through
// DiskTransport, which traces it.
class DiskBackend {
  public:
    virtual ~DiskBackend() = default;

    // Opens the disk and takes its lock, waiting at most `lock_wait` for it; an open that did
    // not get it fails with kDiskInUse. Implementations repeat the default.
    virtual OpenResult Open(DiskSelector selector,
                            std::chrono::milliseconds lock_wait = kDiskLockWait) = 0;
    // Runs the request; `data` holds request.transfer_length() bytes that receive the answer.
    // Nothing when the platform completed the request (sense data is not examined), else why
    // it did not.
    [[nodiscard]] virtual std::optional<DiskError> Execute(DiskHandle handle,
                                                           const ScsiRequest& request,
                                                           std::span<std::uint8_t> data) = 0;
    // Closes the disk and releases its lock.
    virtual void Close(DiskHandle handle) = 0;
};

}  // namespace raid::device
