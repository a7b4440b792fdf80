#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace raid::events {

// The largest file the log viewer loads. A day's log holds a few kilobytes; the limit keeps a
// file picked by mistake (a disk image, a video) from exhausting the memory of the console.
inline constexpr std::uintmax_t kMaxLogFileBytes = 32U * 1024U * 1024U;

// Reads a saved event log (or any text file the user picks to view) as lines: split on LF, a
// CR before the LF removed, as the day logs are written. Only regular files up to
// kMaxLogFileBytes are read, so a pipe or a device never blocks or floods the viewer. On
// failure returns false, leaves `lines` as it was and sets `error` to a text naming the file
// and the cause.
bool ReadLogFile(const std::filesystem::path& path, std::vector<std::string>& lines,
                 std::string& error);

}  // namespace raid::events
