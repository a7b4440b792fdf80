#pragma once

#include <cstdint>

namespace raid::platform {

// A local calendar date and time of day, as the user's clock shows it.
struct LocalTime {
    int year = 2000;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;   // 0-23
    int minute = 0;
    int second = 0;

    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// The calendar clock: what the event log dates its lines and names its day files by.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual LocalTime Now() const = 0;
    // How far local time is ahead of UTC now, in minutes (negative west of Greenwich).
    virtual int UtcOffsetMinutes() const = 0;
};

// The clock's time as seconds since 1970 (UTC).
std::int64_t EpochSeconds(const WallClock& clock);

// The host's local time (time zone and daylight saving applied).
class SystemWallClock final : public WallClock {
  public:
    LocalTime Now() const override;
    int UtcOffsetMinutes() const override;
};

// A calendar time that moves only when set or advanced.
class FixedWallClock final : public WallClock {
  public:
    explicit FixedWallClock(const LocalTime& now, int utc_offset_minutes = 0)
        : now_(now), utc_offset_minutes_(utc_offset_minutes) {}
    LocalTime Now() const override { return now_; }
    int UtcOffsetMinutes() const override { return utc_offset_minutes_; }
    void Set(const LocalTime& now) { now_ = now; }
    // Moves the time on (or back, for a negative count) across days, months and years.
    void AdvanceSeconds(std::int64_t seconds);

  private:
    LocalTime now_;
    int utc_offset_minutes_;
};

}  // namespace raid::platform
