#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "events/notifier.hpp"

namespace raid::cli {

// Runs a program once per notification, without a shell, with the event in its environment:
// RAID_EVENT_KIND (1 "Hard Disks Fail", 2 "Device Removed", 3 "Over Heat", 4 "Fan Fail"),
// RAID_EVENT_NAME, RAID_DEVICE (1 or 2), RAID_DRIVE (1 or 2) and RAID_EVENT_LINE. Each run has
// a time limit; a program that fails or overruns is reported and never stops the monitor.
class ProgramNotifier final : public events::Notifier {
  public:
    static constexpr std::uint32_t kTimeLimitSeconds = 30;

    explicit ProgramNotifier(std::string program) : program_(std::move(program)) {}
    ~ProgramNotifier() override;  // waits for the runs still going

    void ComposeNotification(events::MailEventKind kind, std::size_t position, int drive) override;

  private:
    void RunProgram(std::vector<std::string> environment);

    std::string program_;
    std::mutex mutex_;
    std::vector<std::thread> runs_;
};

// The name of a notification kind: "Hard Disks Fail", "Device Removed", ...
std::string MailEventName(events::MailEventKind kind);

}  // namespace raid::cli
