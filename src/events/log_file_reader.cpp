/*
 * Checks that a picked path is a regular file no larger than the viewer's limit, then hands the
 * read to the day log loader; every refusal names the file and its cause.
 */
#include "events/log_file_reader.hpp"

#include <system_error>

#include <fmt/format.h>

#include "events/day_log_store.hpp"

namespace raid::events {

namespace {

namespace fs = std::filesystem;

std::string ReadError(const fs::path& path, std::string_view cause) {
    return fmt::format("cannot read the event log file {}: {}", path.string(), cause);
}

}  // namespace

bool ReadLogFile(const fs::path& path, std::vector<std::string>& lines, std::string& error) {
    std::error_code failure;
    // The error_code overloads report failure instead of throwing; status follows symlinks, so a
    // link to a regular file passes.
    const fs::file_status status = fs::status(path, failure);
    if (failure) {
        error = ReadError(path, failure.message());
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = ReadError(path, "it is not a regular file");
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, failure);
    if (failure) {
        error = ReadError(path, failure.message());
        return false;
    }
    // Example: a 40 MiB file exceeds the 32 MiB limit and is refused before any byte is read.
    if (size > kMaxLogFileBytes) {
        error =
            ReadError(path, fmt::format("it holds {} bytes, more than the {} a log file may hold",
                                        size, kMaxLogFileBytes));
        return false;
    }
    // The day log files read whole files the same way; the file's folder is their directory.
    return DayLogFiles(path.parent_path()).Load(path.filename().string(), lines, error);
}

}  // namespace raid::events
