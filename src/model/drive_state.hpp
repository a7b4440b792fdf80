#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/status_layout.hpp"

namespace raid::model {

// What driveFlags say about one drive. Decoding sets exactly one of the four bits per drive;
// kUnknown is a record that was never decoded.
enum class DriveState : std::uint8_t { kUnknown, kAbsent, kInService, kFailed, kInserted };

// The state of drive 0 (HDD1) or 1 (HDD2) in a driveFlags byte. Should more than one bit of a
// drive be set, the first of absent, in service, failed, inserted wins.
DriveState DriveStateOf(std::uint8_t drive_flags, int drive);
DriveState DriveStateOf(const StatusSector& record, int drive);

// The state in words, as the alerts give it: "unknown", "absent", "in service", "failed",
// "inserted".
constexpr std::string_view DriveStateWord(DriveState state) {
    constexpr std::string_view kWords[] = {"unknown", "absent", "in service", "failed",
                                           "inserted"};
    return kWords[static_cast<std::size_t>(state)];
}

// A drive in one of these states puts the enclosure's data at risk.
constexpr bool IsDown(DriveState state) {
    return state == DriveState::kFailed || state == DriveState::kAbsent;
}

}  // namespace raid::model
