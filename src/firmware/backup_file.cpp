/*
 * Builds the backup path for replaced firmware from a sanitised identity and a timestamp with a
 * two-digit year.
 */
#include "firmware/backup_file.hpp"

#include <fmt/format.h>

namespace raid::firmware {

namespace {

char FileNameChar(char c) {
    // Only ASCII letters, digits, dot, underscore and hyphen pass; each byte of a multibyte
    // character becomes '_'.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    return plain ? c : '_';
}

}  // namespace

std::filesystem::path BackupFilePath(const std::filesystem::path& log_folder,
                                     std::string_view identity, const platform::LocalTime& now) {
    std::string name;
    for (const char c : identity) {
        name += FileNameChar(c);
    }
    // Never a hidden file, never "." or "..".
    if (name.empty() || name.front() == '.') {
        name.insert(name.begin(), 'x');
    }
    // Identity "A/B" becomes "A_B"; a year of 2031 prints as 31, and every field is zero-padded to
    // two digits.
    return log_folder / kBackupFolder /
           fmt::format("{}-{:02}{:02}{:02}-{:02}{:02}{:02}.bin", name, now.year % 100, now.month,
                       now.day, now.hour, now.minute, now.second);
}

}  // namespace raid::firmware
