#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/disk_backend.hpp"
#include "platform/clock.hpp"

namespace raid::device {

class RequestTrace;

// The one door to the enclosure disks: every open, read and inquiry of the console passes
// here, and here it can be traced. Offers READ(10) and INQUIRY and nothing else.
class DiskTransport {
  public:
    DiskTransport(DiskBackend& backend, const platform::Clock& clock)
        : backend_(backend), clock_(clock) {}

    // Traces every following request into `trace` (nullptr stops tracing).
    void set_trace(RequestTrace* trace);

    // Opens a disk by selector; the caller closes what it opened.
    [[nodiscard]] OpenResult OpenEnclosureDisk(DiskSelector selector);
    void CloseDisk(DiskHandle handle);

    // Reads `count` 512-byte sectors from `lba`; false when the request failed or when
    // `buffer` cannot hold them.
    [[nodiscard]] bool ReadSectors(DiskHandle handle, std::uint32_t lba,
                                   std::span<std::uint8_t> buffer, std::uint8_t count);
    // Standard INQUIRY, 36 bytes of answer.
    [[nodiscard]] bool InquireDisk(DiskHandle handle,
                                   std::span<std::uint8_t, kInquiryLength> buffer);

    // Why the last request failed; nothing when it completed.
    const std::optional<DiskError>& last_error() const { return last_error_; }
    // "reading sector 0x1F80: Input/output error": the last failed request and its cause;
    // empty when the last request completed.
    std::string DescribeLastError() const;

  private:
    bool Run(DiskHandle handle, const ScsiRequest& request, std::span<std::uint8_t> data);

    DiskBackend& backend_;
    const platform::Clock& clock_;
    RequestTrace* trace_ = nullptr;
    std::optional<DiskError> last_error_;
    ScsiRequest last_request_ = ScsiRequest::Inquiry();
};

// Closes the disk it holds when it goes out of scope.
class ScopedDisk {
  public:
    ScopedDisk(DiskTransport& transport, DiskSelector selector)
        : transport_(transport), open_(transport.OpenEnclosureDisk(selector)) {}
    ~ScopedDisk() {
        if (open_.ok()) {
            transport_.CloseDisk(open_.handle);
        }
    }
    ScopedDisk(const ScopedDisk&) = delete;
    ScopedDisk& operator=(const ScopedDisk&) = delete;

    bool ok() const { return open_.ok(); }
    DiskHandle handle() const { return open_.handle; }
    const std::string& error() const { return open_.error; }
    const std::error_code& cause() const { return open_.cause; }

  private:
    DiskTransport& transport_;
    OpenResult open_;
};

}  // namespace raid::device
