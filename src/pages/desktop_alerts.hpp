#pragma once

#include <cstddef>
#include <string>

#include "events/notifier.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "model/smart_records.hpp"

namespace raid::pages {

// How the tray icon shows the watch: nothing found, every enclosure healthy, something to
// look at (a rebuild, a state that could not be read, a SMART warning), or a problem (a drive
// failed or missing, a SMART error).
enum class TrayLevel { kNothingFound, kHealthy, kAttention, kProblem };

struct TrayStatus {
    TrayLevel level = TrayLevel::kNothingFound;
    // "RAID Console" and a line per enclosure: "Device1 SIM-2BAY: Degraded: HDD2 failed".
    std::string tooltip;
};

// The tray's state of the published enclosures, with their drives' SMART verdicts as read.
TrayStatus TrayStatusOf(const model::DeviceList& devices, const model::EnclosureRecords& records,
                        const model::SmartRecords& smart);

// A desktop notification: the alert's name as its title, what happened and what to do.
struct DesktopAlert {
    std::string title;  // "Hard Disks Fail"
    std::string body;   // UTF-8
    bool critical = false;
};

// The notification of an alert the event engine raised for list position `position` (and
// drive 0 or 1), described from the list, records and SMART verdicts as they are at the call.
DesktopAlert DescribeAlert(events::MailEventKind kind, std::size_t position, int drive,
                           const model::DeviceList& devices, const model::EnclosureRecords& records,
                           const model::SmartRecords& smart);

}  // namespace raid::pages
