#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "model/enclosure_records.hpp"

namespace raid::pages {

inline constexpr std::string_view kConfirmationCaption = "Firmware Upgrade Message";

// What the user is asked to confirm before an upgrade writes an enclosure's flash; the console's
// box and raidctl's question both show it.
struct UpgradeConfirmation {
    std::string enclosure;              // "Device1 (SIM-2BAY RAID ENCLOSURE, /dev/sdb)", UTF-8
    std::string old_version;            // the enclosure's firmware, "F:13122500"
    std::string new_version;            // the image's, "C:13122501"
    std::filesystem::path backup_file;  // absolute
    // The array's state, in words, when a failed upgrade would leave its data unreachable: it
    // has lost its redundancy, a rebuild runs, or its state could not be read. Empty otherwise.
    std::string array_warning;
};

// The enclosure an upgrade writes, as discovery and the last refresh left it.
struct UpgradeSubject {
    const model::EnclosureRecords& records;
    std::size_t position = 0;             // in the device list: Device1 is 0
    std::uint8_t drive = 0;               // its physical drive number
    std::string_view path;                // its disk, when known
    std::span<const std::uint8_t> image;  // the checked image, its header whole
    std::filesystem::path backup_file;
};

UpgradeConfirmation ConfirmationFor(const UpgradeSubject& subject);

// The question in full, as lines.
std::string ConfirmationText(const UpgradeConfirmation& confirmation);

}  // namespace raid::pages
