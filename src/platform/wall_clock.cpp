#include "platform/wall_clock.hpp"

#include <chrono>
#include <ctime>

namespace raid::platform {

LocalTime SystemWallClock::Now() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour,        local.tm_min,     local.tm_sec};
}

void FixedWallClock::AdvanceSeconds(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_days date{year{now_.year} / month{static_cast<unsigned>(now_.month)} /
                        day{static_cast<unsigned>(now_.day)}};
    const sys_seconds moved = date + hours{now_.hour} + minutes{now_.minute} +
                              std::chrono::seconds{now_.second} + std::chrono::seconds{seconds};
    const sys_days moved_date = floor<days>(moved);
    const year_month_day ymd{moved_date};
    const hh_mm_ss time{moved - moved_date};
    now_ = LocalTime{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(time.hours().count()),
                     static_cast<int>(time.minutes().count()),
                     static_cast<int>(time.seconds().count())};
}

}  // namespace raid::platform
