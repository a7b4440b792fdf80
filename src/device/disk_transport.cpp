#include "device/disk_transport.hpp"

#include <fmt/format.h>

#include "device/request_trace.hpp"

namespace raid::device {

void DiskTransport::set_trace(RequestTrace* trace) {
    trace_ = trace;
    if (trace_ != nullptr) {
        trace_->set_start_ms(clock_.NowMs());
    }
}

OpenResult DiskTransport::OpenEnclosureDisk(DiskSelector selector) {
    return backend_.Open(selector);
}

void DiskTransport::CloseDisk(DiskHandle handle) {
    if (handle != kInvalidDisk) {
        backend_.Close(handle);
    }
}

bool DiskTransport::ReadSectors(DiskHandle handle, std::uint32_t lba,
                                std::span<std::uint8_t> buffer, std::uint8_t count) {
    const ScsiRequest request = ScsiRequest::Read10(lba, count);
    if (buffer.size() < request.transfer_length()) {
        last_request_ = request;
        last_error_ = DiskError("the buffer cannot hold the answer");
        return false;
    }
    return Run(handle, request, buffer.first(request.transfer_length()));
}

bool DiskTransport::InquireDisk(DiskHandle handle, std::span<std::uint8_t, kInquiryLength> buffer) {
    return Run(handle, ScsiRequest::Inquiry(), buffer);
}

bool DiskTransport::Run(DiskHandle handle, const ScsiRequest& request,
                        std::span<std::uint8_t> data) {
    last_request_ = request;
    if (handle == kInvalidDisk) {
        last_error_ = DiskError("the disk is not open");
    } else {
        last_error_ = backend_.Execute(handle, request, data);
    }
    if (trace_ != nullptr) {
        trace_->Record(request, data, last_error_, clock_.NowMs());
    }
    return !last_error_;
}

std::string DiskTransport::DescribeLastError() const {
    if (!last_error_) {
        return {};
    }
    if (last_request_.is_read()) {
        return fmt::format("reading sector 0x{:X}: {}", last_request_.lba(),
                           last_error_->describe());
    }
    return fmt::format("inquiring the disk: {}", last_error_->describe());
}

}  // namespace raid::device
