#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "device/storage_inventory.hpp"

namespace raid::os::windows {

// The output of IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS as the console asks for it: a zeroed
// 32-byte buffer with room for the extent count and one DISK_EXTENT. A volume spread over
// several extents does not fit, and the request then fails. Multi-byte fields are
// little-endian as on every Windows target; the Windows inventory checks at compile time that
// these offsets are the platform header's.
namespace volume_extents {
inline constexpr std::uint32_t kIoctlVolumeGetVolumeDiskExtents = 0x560000;
inline constexpr std::size_t kBufferSize = 32;
inline constexpr std::size_t kNumberOfDiskExtentsOffset = 0;  // 4 bytes
inline constexpr std::size_t kFirstExtentOffset = 8;          // after 4 bytes of padding
inline constexpr std::size_t kDiskNumberOffset = kFirstExtentOffset + 0;      // 4 bytes
inline constexpr std::size_t kStartingOffsetOffset = kFirstExtentOffset + 8;  // 8 bytes
inline constexpr std::size_t kExtentLengthOffset = kFirstExtentOffset + 16;   // 8 bytes
}  // namespace volume_extents

using VolumeExtentsBuffer = std::array<std::uint8_t, volume_extents::kBufferSize>;

// The first extent of a filled buffer. Nothing when the buffer names no extent, or when the
// extent's disk number is above 255: physical drive numbers are kept in one byte, and cutting
// a larger number down to its low byte would put the volume on an unrelated drive.
std::optional<device::VolumeExtent> ParseVolumeDiskExtents(const VolumeExtentsBuffer& buffer);

}  // namespace raid::os::windows
