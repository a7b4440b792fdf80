#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/scsi_request.hpp"

namespace raid::os::windows {

// The request buffer of IOCTL_SCSI_PASS_THROUGH_DIRECT: the platform's SCSI_PASS_THROUGH_DIRECT
// structure, then the sense area, in one zero-filled 80-byte buffer passed as input and output.
// The structure holds a pointer, so its layout depends on the process's pointer width; the
// Windows transport checks at compile time that the layout it uses is the platform header's.
struct PassThroughLayout {
    std::uint16_t structure_size;  // the value of the Length field
    std::size_t data_buffer_offset;
    std::size_t pointer_size;
    std::size_t sense_info_offset_field;
    std::size_t cdb_offset;
    std::size_t sense_area_offset;
};

namespace pass_through {
inline constexpr std::size_t kBufferSize = 80;
inline constexpr std::size_t kLengthOffset = 0;
inline constexpr std::size_t kScsiStatusOffset = 2;
inline constexpr std::size_t kPathIdOffset = 3;
inline constexpr std::size_t kTargetIdOffset = 4;
inline constexpr std::size_t kLunOffset = 5;
inline constexpr std::size_t kCdbLengthOffset = 6;
inline constexpr std::size_t kSenseInfoLengthOffset = 7;
inline constexpr std::size_t kDataInOffset = 8;
inline constexpr std::size_t kDataTransferLengthOffset = 12;
inline constexpr std::size_t kTimeOutValueOffset = 16;

inline constexpr std::uint8_t kPathId = 0;
inline constexpr std::uint8_t kTargetId = 1;
inline constexpr std::uint8_t kLun = 0;
inline constexpr std::uint8_t kSenseInfoLength = 24;
inline constexpr std::uint8_t kDataIn = 1;  // data from the device

inline constexpr std::uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
}  // namespace pass_through

// 32-bit processes: a 44-byte structure, sense area at 48.
inline constexpr PassThroughLayout kPassThroughLayout32{44, 20, 4, 24, 28, 48};
// 64-bit processes: the pointer is 8 bytes and 8-aligned, so the structure is 56 bytes and the
// sense area follows it at 56 (still inside the 80 bytes).
inline constexpr PassThroughLayout kPassThroughLayout64{56, 24, 8, 32, 36, 56};

inline constexpr const PassThroughLayout& NativePassThroughLayout() {
    return sizeof(void*) == 8 ? kPassThroughLayout64 : kPassThroughLayout32;
}

using PassThroughBuffer = std::array<std::uint8_t, pass_through::kBufferSize>;

// Fills the buffer for one request whose data moves to `data_buffer_address` (the caller's
// buffer, used directly). Multi-byte fields are little-endian as on every Windows target.
PassThroughBuffer BuildPassThroughDirect(const PassThroughLayout& layout,
                                         const device::ScsiRequest& request,
                                         std::uint64_t data_buffer_address);

}  // namespace raid::os::windows
