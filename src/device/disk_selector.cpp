/*
 * Formats a DiskSelector either as a Windows device path or as short text for messages, choosing
 * the form by is_physical_drive.
 */
#include "device/disk_selector.hpp"

#include <fmt/format.h>

namespace raid::device {

std::string WindowsDevicePath(DiskSelector selector) {
    if (selector.is_physical_drive()) {
        return fmt::format("\\\\.\\PhysicalDrive{}", selector.value);
    }
    // A volume's value is the byte of its letter, so 'E' (0x45) gives \\.\E:.
    return fmt::format("\\\\.\\{}:", static_cast<char>(selector.value));
}

std::string DescribeSelector(DiskSelector selector) {
    if (selector.is_physical_drive()) {
        return fmt::format("physical drive {}", selector.value);
    }
    return fmt::format("volume {}:", static_cast<char>(selector.value));
}

}  // namespace raid::device
