/*
 * Routes every disk open, close, READ(10) and INQUIRY through one backend, timing each against the
 * clock and handing it to the trace when one is set. A per-thread list of holds sits in front of
 * the backend. While a thread holds a selector, its opens get the held handle, and closes of that
 * handle do nothing, so nested operations inside a DiskHold share one open and one lock. The last
 * request, its error and its end time are kept for callers that report failures or measure time
 * between requests.
 */
#include "device/disk_transport.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "device/request_trace.hpp"

namespace raid::device {

void DiskTransport::set_trace(RequestTrace* trace) {
    trace_ = trace;
    if (trace_ != nullptr) {
        // The trace's times are counted from the moment tracing starts.
        trace_->set_start_ms(clock_.NowMs());
    }
}

OpenResult DiskTransport::OpenEnclosureDisk(DiskSelector selector,
                                            std::chrono::milliseconds lock_wait) {
    {
        const std::lock_guard lock(holds_mutex_);
        const std::thread::id self = std::this_thread::get_id();
        // Only a hold by this same thread is reused. The holds count is not raised, and the
        // matching CloseDisk returns early, so the hold stays in charge of closing.
        for (const HeldDisk& held : held_) {
            if (held.selector == selector && held.holder == self) {
                return {held.handle};
            }
        }
    }
    return OpenOnBackend(selector, lock_wait);
}

OpenResult DiskTransport::OpenOnBackend(DiskSelector selector,
                                        std::chrono::milliseconds lock_wait) {
    // The clock is caught up before the backend call. The open is traced with the reading taken
    // after the call, and failed opens are traced too.
    clock_.CatchUp();
    OpenResult open = backend_.Open(selector, lock_wait);
    if (trace_ != nullptr) {
        trace_->RecordOpen(selector, open, clock_.NowMs());
    }
    return open;
}

void DiskTransport::CloseDisk(DiskHandle handle) {
    // Closing the invalid handle that a failed open returns does nothing.
    if (handle == kInvalidDisk) {
        return;
    }
    {
        const std::lock_guard lock(holds_mutex_);
        // Matches by handle alone across every thread's holds, so any close of a held handle
        // leaves it open until its last EndHold.
        for (const HeldDisk& held : held_) {
            if (held.handle == handle) {
                return;  // the hold closes it when it ends
            }
        }
    }
    backend_.Close(handle);
}

OpenResult DiskTransport::BeginHold(DiskSelector selector, std::chrono::milliseconds lock_wait) {
    const std::thread::id self = std::this_thread::get_id();
    {
        const std::lock_guard lock(holds_mutex_);
        // A nested hold by the same thread raises the count and reuses the handle without opening
        // again.
        for (HeldDisk& held : held_) {
            if (held.selector == selector && held.holder == self) {
                ++held.holds;
                return {held.handle};
            }
        }
    }
    // The open runs outside holds_mutex_, so a long wait for the disk lock does not block other
    // threads' lookups. Only a successful open is recorded as a hold, with a count of one.
    OpenResult open = OpenOnBackend(selector, lock_wait);
    if (open.ok()) {
        const std::lock_guard lock(holds_mutex_);
        held_.push_back({selector, open.handle, self, 1});
    }
    return open;
}

void DiskTransport::EndHold(DiskHandle handle) {
    {
        const std::lock_guard lock(holds_mutex_);
        // An unknown handle, or one still held by an outer hold, returns without closing. For
        // example, after two BeginHolds the first EndHold lowers the count from 2 to 1, and the
        // second lowers it to 0, erases the entry and closes.
        const auto it = std::find_if(held_.begin(), held_.end(), [handle](const HeldDisk& held) {
            return held.handle == handle;
        });
        if (it == held_.end() || --it->holds > 0) {
            return;
        }
        held_.erase(it);
    }
    // The backend close runs after the entry is erased and the mutex is released.
    backend_.Close(handle);
}

bool DiskTransport::ReadSectors(DiskHandle handle, std::uint32_t lba,
                                std::span<std::uint8_t> buffer, std::uint8_t count) {
    const ScsiRequest request = ScsiRequest::Read10(lba, count);
    // A buffer too small for the answer (count 2 needs 1024 bytes) fails without reaching the
    // backend or the trace. It still sets the last request, error and end time, so
    // DescribeLastError reports the failure.
    if (buffer.size() < request.transfer_length()) {
        last_request_ = request;
        last_error_ = DiskError("the buffer cannot hold the answer");
        last_request_end_ms_ = clock_.NowMs();
        return false;
    }
    // Passes exactly transfer_length bytes, so the tail of a larger buffer is left untouched.
    return Run(handle, request, buffer.first(request.transfer_length()));
}

bool DiskTransport::InquireDisk(DiskHandle handle, std::span<std::uint8_t, kInquiryLength> buffer) {
    return Run(handle, ScsiRequest::Inquiry(), buffer);
}

bool DiskTransport::Run(DiskHandle handle, const ScsiRequest& request,
                        std::span<std::uint8_t> data) {
    last_request_ = request;
    // An invalid handle never reaches the backend, but the request is still timed and traced like
    // any other.
    if (handle == kInvalidDisk) {
        last_error_ = DiskError("the disk is not open");
    } else {
        clock_.CatchUp();
        last_error_ = backend_.Execute(handle, request, data);
    }
    last_request_end_ms_ = clock_.NowMs();
    if (trace_ != nullptr) {
        trace_->Record(request, data, last_error_, last_request_end_ms_);
    }
    return !last_error_;
}

std::string DiskTransport::DescribeLastError() const {
    if (!last_error_) {
        return {};
    }
    // Only READ(10) and INQUIRY pass through the transport, so any request that is not a read is
    // the inquiry.
    if (last_request_.is_read()) {
        return fmt::format("reading sector 0x{:X}: {}", last_request_.lba(),
                           last_error_->describe());
    }
    return fmt::format("inquiring the disk: {}", last_error_->describe());
}

}  // namespace raid::device
