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
    // A clock that puts sleeps off takes them now; called before anything goes out to a disk,
    // so that every request leaves when it would have after sleeping at once.
    virtual void CatchUp() const {}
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

// The fastest a scenario's timeline may be played (--speed).
inline constexpr std::uint32_t kMaxTimeScale = 1000;

// Time that runs `factor` times faster than another clock's, counted from the moment it was
// made; sleeping is the other clock's. Plays a scenario's timeline faster in demonstrations.
class ScaledClock final : public Clock {
  public:
    ScaledClock(Clock& base, std::uint32_t factor)
        : base_(base), origin_ms_(base.NowMs()), factor_(factor) {}
    std::uint64_t NowMs() const override {
        return origin_ms_ + (base_.NowMs() - origin_ms_) * factor_;
    }
    void SleepMs(std::uint32_t ms) override { base_.SleepMs(ms); }

  private:
    Clock& base_;
    std::uint64_t origin_ms_;
    std::uint64_t factor_;
};

}  // namespace raid::platform
