#pragma once

#include <string>

#include "platform/wall_clock.hpp"

namespace raid::events {

// The stamp on every event log line: the short date, a blank and the long time, with the time
// left out at exactly midnight. The console writes one fixed form whatever the host's regional
// settings, so that logs read the same on every machine: a year-first short date and a 24-hour
// long time, "2026/12/12 14:05:09" (at midnight "2026/12/12"). Only this function decides the
// form; a locale-aware stamp would replace it here.
std::string DateStamp(const platform::LocalTime& time);

// The name of a day's event log file: two-digit year, month and day, then ".log" ("210729.log").
std::string DayLogFileName(const platform::LocalTime& time);

}  // namespace raid::events
