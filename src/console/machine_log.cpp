/*
 * Publishes and reads the file that names a running monitor's log folder, and reads today's lines
 * from another program's day log. Announce writes the folder's absolute path and a newline, and
 * the object then removes that file when it is destroyed. AnnouncedLogFolder reads only the first
 * line back and accepts it only when it names an existing directory.
 */
#include "console/machine_log.hpp"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "events/date_stamp.hpp"
#include "events/day_log_store.hpp"
#include "platform/file_output.hpp"

namespace raid::console {

std::optional<std::filesystem::path> AnnouncedLogFolder(const std::filesystem::path& announcement) {
    std::ifstream in(announcement);
    std::string folder;
    // A missing file, an unreadable file and an empty first line all mean that no monitor is
    // running.
    if (!in || !std::getline(in, folder) || folder.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // If either path cannot be examined (for example it does not exist), the two are treated as
    // different folders.
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

bool LogAnnouncement::Announce(const std::filesystem::path& announcement,
                               const std::filesystem::path& folder, std::string& error) {
    std::string why;
    auto file = platform::FileOutput::Open(announcement, why);
    // The path is made absolute so a reader with another working directory finds the same folder.
    // announcement_ is set only after Commit succeeds, so a failed Announce leaves nothing for the
    // destructor to remove.
    if (!file || !file->Write(std::filesystem::absolute(folder).string() + "\n", why) ||
        !file->Commit(why)) {
        error = fmt::format("announcing the log folder in {}: {}", announcement.string(), why);
        return false;
    }
    announcement_ = announcement;
    return true;
}

LogAnnouncement::~LogAnnouncement() {
    if (!announcement_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(announcement_, ignored);
    }
}

const std::vector<std::string>& MachineLogReader::TodaysLines() {
    std::vector<std::string> lines;
    std::string error;
    // A fresh store is made on each call, and the file name comes from today's date, so the day
    // changes over at midnight. If anything fails, lines_ is emptied and no stale lines are
    // returned.
    const events::DayLogFiles store(folder_);
    const std::string name = events::DayLogFileName(clock_.Now());
    if (store.Exists(name) && store.Load(name, lines, error)) {
        lines_ = std::move(lines);
    } else {
        lines_.clear();
    }
    return lines_;
}

}  // namespace raid::console
