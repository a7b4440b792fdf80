#pragma once

#include <cstdint>

namespace raid::platform {

// A monotonic millisecond clock and the sleep that goes with it. The console's waits (reply
// polls, pauses between commands, timer cadences) all go through one, so tests can run them
// in virtual time.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint64_t NowMs() const = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
};

class SystemClock final : public Clock {
  public:
    std::uint64_t NowMs() const override;
    void SleepMs(std::uint32_t ms) override;
};

// Time that moves only when someone sleeps or advances it: every wait runs instantly and
// deterministically.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(std::uint64_t start_ms = 0) : now_ms_(start_ms) {}
    std::uint64_t NowMs() const override { return now_ms_; }
    void SleepMs(std::uint32_t ms) override { now_ms_ += ms; }
    void Advance(std::uint64_t ms) { now_ms_ += ms; }

  private:
    std::uint64_t now_ms_;
};

}  // namespace raid::platform
