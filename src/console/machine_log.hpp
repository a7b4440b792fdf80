#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/wall_clock.hpp"

namespace raid::console {

// The machine's log: the monitor service writes the day logs of the machine (into
// /var/log/raid-console) and, while it runs, announces that folder in a file of its runtime
// directory, which systemd removes when the service stops. A console or monitor a user starts
// shows that log in its viewer and says where it writes its own.
inline constexpr char kMachineLogAnnouncement[] = "/run/raid-console/log-folder";

// The folder a running monitor announced in `announcement`; nullopt when none runs (no file,
// or one that does not name a folder).
std::optional<std::filesystem::path> AnnouncedLogFolder(
    const std::filesystem::path& announcement = kMachineLogAnnouncement);

// Whether two paths name the same folder (also through links or relative paths).
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

// Announces `folder` in `announcement` for as long as it lives (the file is written whole,
// then removed again at the end).
class LogAnnouncement {
  public:
    // False and `error` ("announcing the log folder in FILE: why") when it cannot be written.
    bool Announce(const std::filesystem::path& announcement, const std::filesystem::path& folder,
                  std::string& error);
    ~LogAnnouncement();

  private:
    std::filesystem::path announcement_;
};

// Today's lines of the day log in another program's log folder, read afresh at each call; no
// lines when the file is missing or cannot be read.
class MachineLogReader {
  public:
    MachineLogReader(std::filesystem::path folder, const platform::WallClock& clock)
        : folder_(std::move(folder)), clock_(clock) {}
    const std::vector<std::string>& TodaysLines();
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    const platform::WallClock& clock_;
    std::vector<std::string> lines_;
};

}  // namespace raid::console
