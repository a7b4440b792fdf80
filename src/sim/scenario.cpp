/*
 * Supplies the values that follow from a scenario's state: the enclosure firmware field built from
 * text, the volume size a RAID mode makes of two drives, and the lookup of a listed disk by its
 * physical drive number.
 */
#include "sim/scenario.hpp"

#include <algorithm>

#include "sim/byte_fields.hpp"

namespace raid::sim {

std::array<std::uint8_t, 8> FirmwareField(std::string_view text) {
    std::array<std::uint8_t, 8> field{};
    PutAtaString(field, text);
    return field;
}

std::uint64_t VolumeCapacity(std::uint8_t mode, const std::array<DriveState, 2>& drives) {
    // Striping and mirroring are sized by the smaller drive. Drives of 1000 and 800 sectors give
    // 1600 striped, 800 mirrored and 1800 as JBOD. Striping and JBOD are capped at the 48-bit
    // maximum.
    const std::uint64_t smaller = std::min(drives[0].capacity, drives[1].capacity);
    switch (mode) {
        case kModeStriping:
            return std::min(2 * smaller, kMaxCapacity);
        case kModeMirroring:
            return smaller;
        case kModeJbod:
            return std::min(drives[0].capacity + drives[1].capacity, kMaxCapacity);
        default:
            return drives[0].capacity;  // bypass: the first drive as it is
    }
}

// Returns the first disk with that number, or null when none is listed.
const DiskState* Scenario::FindDisk(std::uint8_t number) const {
    const auto it = std::find_if(disks.begin(), disks.end(),
                                 [number](const DiskState& disk) { return disk.number == number; });
    return it == disks.end() ? nullptr : &*it;
}

}  // namespace raid::sim
