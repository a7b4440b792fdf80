#include "device/disk_transport.hpp"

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
        return false;
    }
    return Run(handle, request, buffer.first(request.transfer_length()));
}

bool DiskTransport::InquireDisk(DiskHandle handle, std::span<std::uint8_t, kInquiryLength> buffer) {
    return Run(handle, ScsiRequest::Inquiry(), buffer);
}

bool DiskTransport::Run(DiskHandle handle, const ScsiRequest& request,
                        std::span<std::uint8_t> data) {
    const bool ok = handle != kInvalidDisk && backend_.Execute(handle, request, data);
    if (trace_ != nullptr) {
        trace_->Record(request, data, ok, clock_.NowMs());
    }
    return ok;
}

}  // namespace raid::device
