#pragma once

#include <cstdint>
#include <string>

namespace raid::device {

// One byte naming a disk: below 'C' (0x43) a physical drive number, from 'C' upward a
// drive letter. Discovery keeps physical drive numbers 0-9; letters are used for volumes.
struct DiskSelector {
    std::uint8_t value = 0;

    static constexpr std::uint8_t kFirstLetter = 'C';

    constexpr bool is_physical_drive() const { return value < kFirstLetter; }
    constexpr bool is_volume() const { return !is_physical_drive(); }
    friend constexpr bool operator==(DiskSelector, DiskSelector) = default;
};

constexpr DiskSelector PhysicalDrive(std::uint8_t number) {
    return DiskSelector{number};
}
constexpr DiskSelector Volume(char letter) {
    return DiskSelector{static_cast<std::uint8_t>(letter)};
}

// The Windows device path of a selector: \\.\PhysicalDriveN or \\.\X:
std::string WindowsDevicePath(DiskSelector selector);

// Short human text for messages: "physical drive 1" or "volume E:".
std::string DescribeSelector(DiskSelector selector);

}  // namespace raid::device
