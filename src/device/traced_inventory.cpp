/*
 * Each query is passed to the wrapped inventory, and its answer is recorded in the request trace
 * after the call returns and before it is handed back unchanged, so the trace holds exactly the
 * answers the run acted on.
 */
#include "device/traced_inventory.hpp"

namespace raid::device {

std::uint32_t TracedInventory::LogicalDriveMask() {
    const std::uint32_t mask = inner_.LogicalDriveMask();
    trace_.RecordDriveMask(mask);
    return mask;
}

std::uint8_t TracedInventory::DriveType(char letter) {
    const std::uint8_t type = inner_.DriveType(letter);
    trace_.RecordDriveType(letter, type);
    return type;
}

VolumeQuery TracedInventory::QueryVolume(char letter) {
    VolumeQuery query = inner_.QueryVolume(letter);
    trace_.RecordVolume(letter, query);
    return query;
}

std::string TracedInventory::VolumeName(char letter) {
    std::string name = inner_.VolumeName(letter);
    trace_.RecordVolumeName(letter, name);
    return name;
}

// An absent disk is recorded too, as an empty optional, so the trace also shows which numbers had
// no disk.
std::optional<PhysicalDiskInfo> TracedInventory::PhysicalDisk(std::uint8_t number) {
    std::optional<PhysicalDiskInfo> disk = inner_.PhysicalDisk(number);
    trace_.RecordPhysicalDisk(number, disk);
    return disk;
}

}  // namespace raid::device
