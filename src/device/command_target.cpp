/*
 * Picks the physical drive that self-opening commands address from a TargetState, checking the
 * upgrade first, then discovery, then the current device.
 */
#include "device/command_target.hpp"

namespace raid::device {

namespace {
// An index past the end of the list gives nullopt. Otherwise only the entry's low four bits become
// the drive number.
std::optional<DiskSelector> EntryDrive(std::span<const std::uint32_t> list, std::uint32_t index) {
    if (index >= list.size()) {
        return std::nullopt;
    }
    return PhysicalDrive(static_cast<std::uint8_t>(list[index] & kEntryDriveMask));
}
}  // namespace

std::optional<DiskSelector> SelectCommandTarget(const TargetState& state) {
    if (state.upgrade_addresses_target) {
        return EntryDrive(state.device_list, state.upgrade_target);
    }
    if (state.probing) {
        // Masked as well, so both a full device-list entry and a bare drive number give the same
        // drive.
        return PhysicalDrive(static_cast<std::uint8_t>(state.drive_being_probed & kEntryDriveMask));
    }
    return EntryDrive(state.device_list, state.current_device);
}

}  // namespace raid::device
