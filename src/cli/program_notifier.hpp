#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/notification_channel.hpp"
#include "model/smart_records.hpp"

namespace raid::cli {

// Runs a program once per notification, without a shell, with the event in its environment:
// RAID_EVENT_KIND (1 "Hard Disks Fail", 2 "Device Removed", 3 "Over Heat", 4 "Fan Fail",
// 5 "SMART Error", 6 "SMART Warning"; 0 "Test" for a test notification), RAID_EVENT_NAME,
// RAID_DEVICE (1 or 2), RAID_DRIVE (1 or 2) and RAID_EVENT_LINE; the SMART kinds also
// RAID_DRIVE_SERIAL and RAID_SMART_ATTRIBUTE. Every RAID_* variable of the monitor's own
// environment is left out, so the program sees only the event's. The program starts with
// descriptors 0-2 only, in a process group of its own, and the whole group is ended at the time
// limit or when the monitor stops.
//
// One worker thread runs the programs one after another, from a queue of at most kQueueLimit
// notifications; a notification that finds the queue full is not run, and a line on stderr says
// so: the monitor itself never waits for a program. A program that fails or overruns is reported
// and never stops the monitor.
class ProgramNotifier final : public NotificationChannel {
  public:
    static constexpr std::uint32_t kTimeLimitSeconds = 30;
    // Between SIGTERM and SIGKILL for a program being ended.
    static constexpr std::uint32_t kEndGraceMs = 2000;
    static constexpr std::size_t kQueueLimit = 16;

    // The drives' SMART verdicts as the engine judged them; none before the engine exists.
    using SmartSource = std::function<const model::SmartRecords*()>;

    // `program` as the user gave it; `path` the file to run (see FindProgram).
    ProgramNotifier(std::string program, std::string path, SmartSource smart = {});
    ~ProgramNotifier() override;  // Stop()

    void ComposeNotification(events::MailEventKind kind, std::size_t position, int drive) override;
    std::string Describe() const override;
    AlertOutcome SendTest(const std::function<bool()>& cancelled) override;
    // Ends the program still running (SIGTERM to its group, SIGKILL kEndGraceMs later), reports
    // the notifications still waiting as not run, and joins the worker.
    void Stop() override;

  private:
    struct Notification {
        std::vector<std::string> environment;  // ours: the RAID_* variables
        std::string line;                      // the event, for reports
    };

    // The drive a SMART notification names, once its verdict is known.
    const model::DriveSmart* SmartOf(events::MailEventKind kind, std::size_t position,
                                     int drive) const;
    void Work();
    // Runs the program to its end, or ends it when `stop` turns true or at the time limit.
    AlertOutcome Run(const std::vector<std::string>& ours, const std::function<bool()>& stop);
    // SIGTERM to the group of `pid`, SIGKILL after the grace time, the program reaped.
    void EndGroup(int pid);

    std::string program_;
    std::string path_;
    SmartSource smart_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Notification> waiting_;
    std::thread worker_;
};

// The name of a notification kind: "Hard Disks Fail", "Device Removed", ...
std::string MailEventName(events::MailEventKind kind);

}  // namespace raid::cli
