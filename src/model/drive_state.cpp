/*
 * Decodes one drive's state from a driveFlags byte. The byte overload tests that drive's four
 * masks from status::kDrives in kStateBits order and stops at the first set bit. The record
 * overload reads the byte out of a StatusSector and passes it on.
 */
#include "model/drive_state.hpp"

#include <array>

namespace raid::model {

namespace {

// The order in which a drive's bits are asked.
struct StateBit {
    std::uint8_t status::DriveFields::*bit;
    DriveState state;
};
constexpr std::array<StateBit, 4> kStateBits{{
    {&status::DriveFields::absent_bit, DriveState::kAbsent},
    {&status::DriveFields::in_service_bit, DriveState::kInService},
    {&status::DriveFields::failed_bit, DriveState::kFailed},
    {&status::DriveFields::inserted_bit, DriveState::kInserted},
}};

}  // namespace

DriveState DriveStateOf(std::uint8_t drive_flags, int drive) {
    const auto& fields = status::kDrives[static_cast<std::size_t>(drive)];
    // A byte with no bit set for the drive falls through to kUnknown.
    for (const StateBit& candidate : kStateBits) {
        if ((drive_flags & fields.*candidate.bit) != 0) {
            return candidate.state;
        }
    }
    return DriveState::kUnknown;
}

DriveState DriveStateOf(const StatusSector& record, int drive) {
    return DriveStateOf(record[status::kDriveFlags], drive);
}

}  // namespace raid::model
