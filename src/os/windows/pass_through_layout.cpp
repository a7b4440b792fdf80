/*
 * Fills the 80-byte pass-through request buffer for one SCSI request. Fixed fields go at constant
 * offsets, and the fields that depend on pointer size go at offsets taken from the given layout.
 */
#include "os/windows/pass_through_layout.hpp"

#include <algorithm>

namespace raid::os::windows {

namespace {
// Writes the low size bytes of value, least significant first, and drops any higher bytes. For
// example, 0x1234 with size 2 writes 0x34 and then 0x12.
void PutLittleEndian(PassThroughBuffer& buffer, std::size_t offset, std::uint64_t value,
                     std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        buffer[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}
}  // namespace

PassThroughBuffer BuildPassThroughDirect(const PassThroughLayout& layout,
                                         const device::ScsiRequest& request,
                                         std::uint64_t data_buffer_address) {
    using namespace pass_through;
    // Value-initialised, so padding and the sense area start as zeros.
    PassThroughBuffer buffer{};
    PutLittleEndian(buffer, kLengthOffset, layout.structure_size, 2);
    buffer[kPathIdOffset] = kPathId;
    buffer[kTargetIdOffset] = kTargetId;
    buffer[kLunOffset] = kLun;
    buffer[kCdbLengthOffset] = static_cast<std::uint8_t>(device::kCdbLength);
    buffer[kSenseInfoLengthOffset] = kSenseInfoLength;
    buffer[kDataInOffset] = kDataIn;
    PutLittleEndian(buffer, kDataTransferLengthOffset, request.transfer_length(), 4);
    PutLittleEndian(buffer, kTimeOutValueOffset, request.timeout_seconds(), 4);
    // The data address takes pointer_size bytes: 4 in the 32-bit layout and 8 in the 64-bit one.
    PutLittleEndian(buffer, layout.data_buffer_offset, data_buffer_address, layout.pointer_size);
    // SenseInfoOffset holds the sense area's position from the start of this buffer, for example
    // 56 in the 64-bit layout.
    PutLittleEndian(buffer, layout.sense_info_offset_field, layout.sense_area_offset, 4);
    std::copy(request.cdb().begin(), request.cdb().end(), buffer.begin() + layout.cdb_offset);
    return buffer;
}

}  // namespace raid::os::windows
