#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "events/alert_kind.hpp"

namespace raid::events {

// Why an alert goes out: something happened, a danger lasts (a reminder), or the user asked to
// see that the channels work.
enum class AlertCause : std::uint8_t { kEvent, kReminder, kTest };

// The words of a cause, as the JSON output and the program's environment give them.
constexpr std::string_view AlertCauseWord(AlertCause cause) {
    constexpr std::string_view kWords[] = {"event", "reminder", "test"};
    return kWords[static_cast<std::size_t>(cause)];
}

// What the event engine knows of an alert when it raises it. The states are words: for a drive
// "in service", "failed", "absent", "inserted", "unknown"; for an enclosure "listed" and
// "removed"; for a sensor "normal" and "alarm"; for a SMART verdict "Good", "Warning", "Error";
// for a rebuild that the controller gave up "rebuilding" and "rebuild failed".
struct AlertFacts {
    MailEventKind kind = MailEventKind::kHddFail;
    AlertCause cause = AlertCause::kEvent;
    std::size_t position = 0;  // in the device list as published when it was seen
    int drive = -1;            // 0 (HDD1) or 1 (HDD2) when the kind names a drive, else -1
    std::string serial;        // the drive's serial number, when known
    std::string attribute;     // a SMART alert: the attribute that decided, "05-Reallocated ..."
    std::string old_state;
    std::string new_state;
    std::string line;   // the day log line that tells it; empty when none does
    std::string since;  // a reminder: when the danger began, as the day log dates it
};

// An alert as every channel receives it: the facts, and the description made from the device
// list and records as they were when it was raised.
struct Alert {
    AlertFacts facts;
    std::uint64_t sequence = 0;  // numbered by the dispatcher, from 1
    std::int64_t raised_at = 0;  // seconds since 1970
    std::string disk;            // the enclosure's disk, when known
    std::string enclosure;       // the enclosure's model
    std::string health;          // the verdict's word: "degraded", "healthy", "gone", ...
    std::string verdict;         // the verdict in words
    std::string action;          // what to do; empty when nothing
    // The notification's description of the event and the enclosure, a line each.
    std::vector<std::string> event_text;
    // A SMART alert: the drive's verdict in words, "HDD2 SMART Error 05-... (serial ...)".
    std::string smart_text;
    // For a desktop notification: its title and text, and whether it is critical.
    std::string title;
    std::string body;
    bool critical = false;
};

// The alert's name: "Hard Disks Fail", "Device Removed", ...
std::string_view AlertKindName(MailEventKind kind);

// One line that names the alert in reports: "D1 HDD2 Hard Disks Fail (serial WD-1234)".
std::string AlertSummary(const AlertFacts& facts);

}  // namespace raid::events
