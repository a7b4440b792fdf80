// The host's offset from UTC, under time zones set for the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/wall_clock.hpp"

namespace raid::platform {
namespace {

// Sets TZ for the scope of one case and puts the old value back.
class TimeZone {
  public:
    explicit TimeZone(const std::string& zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~TimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

TEST(SystemWallClock, OffsetFromUtcFollowsTheTimeZoneEastAndWest) {
    const struct {
        const char* zone;  // POSIX TZ: the offset is UTC minus local time
        int minutes;
    } cases[] = {
        {"UTC0", 0},
        {"<+0530>-5:30", 330},
        {"<-03>3", -180},
        {"<+1245>-12:45", 765},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        TimeZone zone(c.zone);
        EXPECT_EQ(SystemWallClock().UtcOffsetMinutes(), c.minutes);
    }
}

}  // namespace
}  // namespace raid::platform
