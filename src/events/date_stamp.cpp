/*
 * Formats a local time as the stamp on event log lines and as the name of the day's log file.
 */
#include "events/date_stamp.hpp"

#include <fmt/format.h>

namespace raid::events {

namespace {

constexpr int kYearsPerCentury = 100;

}  // namespace

std::string DateStamp(const platform::LocalTime& time) {
    std::string stamp = fmt::format("{:04}/{:02}/{:02}", time.year, time.month, time.day);
    if (time.hour != 0 || time.minute != 0 || time.second != 0) {
        stamp += fmt::format(" {:02}:{:02}:{:02}", time.hour, time.minute, time.second);
    }
    return stamp;
}

std::string DayLogFileName(const platform::LocalTime& time) {
    // The year modulo 100 gives its last two digits, padded: 2021 gives 21 and 2005 gives 05.
    return fmt::format("{:02}{:02}{:02}.log", time.year % kYearsPerCentury, time.month, time.day);
}

}  // namespace raid::events
