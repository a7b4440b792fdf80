#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/wall_clock.hpp"

namespace raid::firmware {

// Where an upgrade saves the firmware it replaces, unless told otherwise: a folder beside the
// day logs.
inline constexpr std::string_view kBackupFolder = "firmware-backup";

// "<log folder>/firmware-backup/<identity>-<yymmdd-hhmmss>.bin": the enclosure's stable
// identity, with every character a file name should not hold made '_', and the local time.
std::filesystem::path BackupFilePath(const std::filesystem::path& log_folder,
                                     std::string_view identity, const platform::LocalTime& now);

}  // namespace raid::firmware
