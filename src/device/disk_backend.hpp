#pragma once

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

// The operating system's side of disk access: open a disk by selector, run one pass-through
// request on it, close it. Implemented for Linux (SG_IO), Windows (SCSI pass-through) and the
// simulated enclosure. Callers never use a backend directly: every request goes through
// DiskTransport, which traces it.
class DiskBackend {
  public:
    virtual ~DiskBackend() = default;

    virtual OpenResult Open(DiskSelector selector) = 0;
    // Runs the request; `data` holds request.transfer_length() bytes that receive the answer.
    // Nothing when the platform completed the request (sense data is not examined), else why
    // it did not.
    [[nodiscard]] virtual std::optional<DiskError> Execute(DiskHandle handle,
                                                           const ScsiRequest& request,
                                                           std::span<std::uint8_t> data) = 0;
    virtual void Close(DiskHandle handle) = 0;
};

}  // namespace raid::device
