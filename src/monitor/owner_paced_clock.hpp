#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/clock.hpp"

namespace raid::monitor {

// The clock of a headless owner thread. A sleep on the owner is put off until the owner next
// looks at the time, sends something to a disk or runs anything else, and sleeps that come
// back to back add up: a reply poll's pause and the pause before the next command cost one
// wake-up, and a pause that ends a piece of work none, as the owner's wait for its next timer
// outlasts it. Every request still leaves when it would have after sleeping at once. Sleeps on
// other threads are taken at once.
class OwnerPacedClock final : public platform::Clock {
  public:
    std::uint64_t NowMs() const override;
    void SleepMs(std::uint32_t ms) override;
    void CatchUp() const override;
    // From now on, sleeps on this thread are put off; none after set_owner({}).
    void set_owner(std::thread::id owner);

  private:
    using Steady = std::chrono::steady_clock;
    bool OnOwner() const { return std::this_thread::get_id() == owner_.load(); }

    platform::SystemClock system_;
    std::atomic<std::thread::id> owner_{};
    // When the owner's put-off sleeps end; touched only on the owner thread.
    mutable std::optional<Steady::time_point> wake_at_;
};

}  // namespace raid::monitor
