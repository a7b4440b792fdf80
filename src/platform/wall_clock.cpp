/*
 * Calendar time for the event log. SystemWallClock reads the host's local time. It finds the UTC
 * offset by breaking one instant down as both local time and UTC and subtracting the two as if
 * both were UTC. EpochSeconds reverses this: it reads the local fields as UTC and subtracts the
 * offset. FixedWallClock moves its fields with the same day-count arithmetic, so month and year
 * ends carry over.
 */
#include "platform/wall_clock.hpp"

#include <chrono>
#include <ctime>

namespace raid::platform {

namespace {

// These are the reentrant variants of localtime; Windows and POSIX take the arguments in opposite
// order. The result is zero-initialized.
std::tm LocalCalendar(std::time_t time) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    return local;
}

std::tm UtcCalendar(std::time_t time) {
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &time);
#else
    gmtime_r(&time, &utc);
#endif
    return utc;
}

// A broken-down time read as if it were UTC, so two of them can be subtracted.
std::chrono::sys_seconds AsSeconds(const std::tm& calendar) {
    using namespace std::chrono;
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted back to calendar values.
    const sys_days date{year{calendar.tm_year + 1900} /
                        month{static_cast<unsigned>(calendar.tm_mon + 1)} /
                        day{static_cast<unsigned>(calendar.tm_mday)}};
    return date + hours{calendar.tm_hour} + minutes{calendar.tm_min} +
           std::chrono::seconds{calendar.tm_sec};
}

}  // namespace

LocalTime SystemWallClock::Now() const {
    const std::tm local = LocalCalendar(std::time(nullptr));
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour,        local.tm_min,     local.tm_sec};
}

int SystemWallClock::UtcOffsetMinutes() const {
    const std::time_t now = std::time(nullptr);
    // For example, at 23:30 UTC in a zone two hours ahead, local time reads 01:30 on the next day.
    // The full dates make the difference 7200 s, which gives 120 minutes.
    const auto offset = AsSeconds(LocalCalendar(now)) - AsSeconds(UtcCalendar(now));
    return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(offset).count());
}

std::int64_t EpochSeconds(const WallClock& clock) {
    using namespace std::chrono;
    const LocalTime now = clock.Now();
    const sys_days date{year{now.year} / month{static_cast<unsigned>(now.month)} /
                        day{static_cast<unsigned>(now.day)}};
    const sys_seconds local = date + hours{now.hour} + minutes{now.minute} + seconds{now.second};
    // Local time read as UTC is ahead by the offset: with an offset of +60 minutes, 3600 s are
    // taken off.
    return local.time_since_epoch().count() - std::int64_t{clock.UtcOffsetMinutes()} * 60;
}

void FixedWallClock::AdvanceSeconds(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_days date{year{now_.year} / month{static_cast<unsigned>(now_.month)} /
                        day{static_cast<unsigned>(now_.day)}};
    const sys_seconds moved = date + hours{now_.hour} + minutes{now_.minute} +
                              std::chrono::seconds{now_.second} + std::chrono::seconds{seconds};
    // floor rounds toward the past, so moving 00:00:10 back by 20 s lands on 23:59:50 of the
    // previous day.
    const sys_days moved_date = floor<days>(moved);
    const year_month_day ymd{moved_date};
    // The remainder after the day is always in [0, 24 h), so the hours fit 0-23.
    const hh_mm_ss time{moved - moved_date};
    now_ = LocalTime{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(time.hours().count()),
                     static_cast<int>(time.minutes().count()),
                     static_cast<int>(time.seconds().count())};
}

}  // namespace raid::platform
