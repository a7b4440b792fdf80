#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/disk_backend.hpp"
#include "platform/clock.hpp"

namespace raid::device {

class RequestTrace;

// The one door to the enclosure disks: every open, read and inquiry of the console passes
// here, and here it can be traced (opens that reach the backend, and every request). Offers
// READ(10) and INQUIRY and nothing else.
//
// A disk can be held (DiskHold): it stays open, and so locked, until the hold ends. While a
// thread holds a disk, its opens of that disk on this transport return the held handle without
// a new open, and their closes leave it open; opens from other threads go to the backend and
// wait for the lock like any other console's.
class DiskTransport {
  public:
    DiskTransport(DiskBackend& backend, const platform::Clock& clock)
        : backend_(backend), clock_(clock) {}

    // Traces every following request into `trace` (nullptr stops tracing).
    void set_trace(RequestTrace* trace);

    // Opens a disk by selector, waiting at most `lock_wait` for its lock; the caller closes
    // what it opened.
    [[nodiscard]] OpenResult OpenEnclosureDisk(DiskSelector selector,
                                               std::chrono::milliseconds lock_wait = kDiskLockWait);
    void CloseDisk(DiskHandle handle);
    // Holds a disk until EndHold (see above); DiskHold pairs the two.
    [[nodiscard]] OpenResult BeginHold(DiskSelector selector, std::chrono::milliseconds lock_wait);
    void EndHold(DiskHandle handle);

    // Reads `count` 512-byte sectors from `lba`; false when the request failed or when
    // `buffer` cannot hold them.
    [[nodiscard]] bool ReadSectors(DiskHandle handle, std::uint32_t lba,
                                   std::span<std::uint8_t> buffer, std::uint8_t count);
    // Standard INQUIRY, 36 bytes of answer.
    [[nodiscard]] bool InquireDisk(DiskHandle handle,
                                   std::span<std::uint8_t, kInquiryLength> buffer);

    // The clock's reading when the last request ended, as its trace line has it: a wait
    // that measures time from request to request reads it here, so a replay of the trace
    // measures the same times.
    std::uint64_t last_request_end_ms() const { return last_request_end_ms_; }
    // Why the last request failed; nothing when it completed.
    const std::optional<DiskError>& last_error() const { return last_error_; }
    // "reading sector 0x1F80: Input/output error": the last failed request and its cause;
    // empty when the last request completed.
    std::string DescribeLastError() const;

  private:
    struct HeldDisk {
        DiskSelector selector;
        DiskHandle handle = kInvalidDisk;
        std::thread::id holder;
        std::uint32_t holds = 0;  // nested holds of the same disk by the same thread
    };

    OpenResult OpenOnBackend(DiskSelector selector, std::chrono::milliseconds lock_wait);
    bool Run(DiskHandle handle, const ScsiRequest& request, std::span<std::uint8_t> data);

    DiskBackend& backend_;
    const platform::Clock& clock_;
    RequestTrace* trace_ = nullptr;
    std::optional<DiskError> last_error_;
    ScsiRequest last_request_ = ScsiRequest::Inquiry();
    std::uint64_t last_request_end_ms_ = 0;
    std::mutex holds_mutex_;
    std::vector<HeldDisk> held_;
};

// A disk opened for a scope and given back at its end, by one of the transport's pairs of
// calls. One that could not be opened holds nothing and says why.
template <OpenResult (DiskTransport::*Open)(DiskSelector, std::chrono::milliseconds),
          void (DiskTransport::*Close)(DiskHandle)>
class ScopedOpen {
  public:
    ScopedOpen(DiskTransport& transport, DiskSelector selector,
               std::chrono::milliseconds lock_wait = kDiskLockWait)
        : transport_(transport), open_((transport.*Open)(selector, lock_wait)) {}
    ~ScopedOpen() {
        if (open_.ok()) {
            (transport_.*Close)(open_.handle);
        }
    }
    ScopedOpen(const ScopedOpen&) = delete;
    ScopedOpen& operator=(const ScopedOpen&) = delete;

    bool ok() const { return open_.ok(); }
    DiskHandle handle() const { return open_.handle; }
    const std::string& error() const { return open_.error; }
    const std::error_code& cause() const { return open_.cause; }

  private:
    DiskTransport& transport_;
    OpenResult open_;
};

// Keeps a disk open, and its lock taken, from its making to its end: a procedure that runs
// several operations on one enclosure (each opening and closing the disk itself) holds it
// for its whole length, so no other console gets in between.
using DiskHold = ScopedOpen<&DiskTransport::BeginHold, &DiskTransport::EndHold>;

// Closes the disk it opened when it goes out of scope.
using ScopedDisk = ScopedOpen<&DiskTransport::OpenEnclosureDisk, &DiskTransport::CloseDisk>;

}  // namespace raid::device
