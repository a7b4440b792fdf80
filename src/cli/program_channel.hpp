#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "events/alert_channel.hpp"

namespace raid::cli {

// Runs a program once per alert, without a shell, with the alert in its environment:
// RAID_EVENT_KIND (1 "Hard Disks Fail", 2 "Device Removed", 3 "Over Heat", 4 "Fan Fail",
// 5 "SMART Error", 6 "SMART Warning"; 0 "Test" for a test notification), RAID_EVENT_NAME,
// RAID_DEVICE (1 or 2), RAID_DRIVE (1 or 2) and RAID_EVENT_LINE; and, when known, RAID_DISK (the
// enclosure's disk), RAID_DRIVE_SERIAL, RAID_OLD_STATE and RAID_NEW_STATE, RAID_HEALTH and
// RAID_VERDICT (the enclosure's verdict when the alert was raised), RAID_CAUSE ("event" or
// "reminder"), RAID_SINCE (a reminder: when the danger began) and, for the SMART kinds,
// RAID_SMART_ATTRIBUTE. Every RAID_* variable of the monitor's own environment is left out, so
// the program sees only the alert's. The program starts with descriptors 0-2 only, in a process
// group of its own, and the whole group is ended at the time limit or when the monitor stops.
//
// The dispatcher runs the programs one after another on the channel's worker; a program that
// fails or overruns is reported and never stops the monitor.
class ProgramChannel final : public events::AlertChannel {
  public:
    static constexpr std::uint32_t kTimeLimitSeconds = 30;
    // Between SIGTERM and SIGKILL for a program being ended.
    static constexpr std::uint32_t kEndGraceMs = 2000;

    // `program` as the user gave it; `path` the file to run (see FindProgram).
    ProgramChannel(std::string program, std::string path);

    std::string Describe() const override;
    events::DeliveryOutcome Deliver(events::Delivery& delivery,
                                    const std::atomic<bool>& stop) override;

  private:
    // Runs the program to its end, or ends it when `stop` turns true or at the time limit.
    events::DeliveryOutcome Run(const std::vector<std::string>& ours,
                                const std::atomic<bool>& stop);
    // SIGTERM to the group of `pid`, SIGKILL after the grace time, the program reaped.
    void EndGroup(int pid);

    std::string program_;
    std::string path_;
};

// The line a program is given for an alert: "D1 HDD2 Hard Disks Fail", "D1 Device was removed.",
// "D1 HDD2 SMART Error 05-Reallocated sector count (serial ...)".
std::string ProgramEventLine(const events::Alert& alert);

}  // namespace raid::cli
