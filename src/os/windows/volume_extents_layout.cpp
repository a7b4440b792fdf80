/*
 * Decodes the first disk extent of a volume from the raw bytes that the extents request fills,
 * reading each field at its fixed offset.
 */
#include "os/windows/volume_extents_layout.hpp"

#include <limits>

namespace raid::os::windows {

namespace {
// Assembles `size` bytes from `offset`, lowest byte first: bytes 05 01 00 00 give 0x105 = 261. The
// caller keeps offset + size within the 32 bytes.
std::uint64_t GetLittleEndian(const VolumeExtentsBuffer& buffer, std::size_t offset,
                              std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= std::uint64_t{buffer[offset + i]} << (8 * i);
    }
    return value;
}
}  // namespace

std::optional<device::VolumeExtent> ParseVolumeDiskExtents(const VolumeExtentsBuffer& buffer) {
    using namespace volume_extents;
    if (GetLittleEndian(buffer, kNumberOfDiskExtentsOffset, 4) == 0) {
        return std::nullopt;
    }
    const std::uint64_t disk_number = GetLittleEndian(buffer, kDiskNumberOffset, 4);
    // A disk number of 261 is refused here rather than cut down to 5.
    if (disk_number > std::numeric_limits<std::uint8_t>::max()) {
        return std::nullopt;
    }
    return device::VolumeExtent{static_cast<std::uint8_t>(disk_number),
                                GetLittleEndian(buffer, kStartingOffsetOffset, 8),
                                GetLittleEndian(buffer, kExtentLengthOffset, 8)};
}

}  // namespace raid::os::windows
