#include "monitor/owner_paced_clock.hpp"

#include <algorithm>

namespace raid::monitor {

std::uint64_t OwnerPacedClock::NowMs() const {
    CatchUp();
    return system_.NowMs();
}

void OwnerPacedClock::SleepMs(std::uint32_t ms) {
    if (!OnOwner()) {
        system_.SleepMs(ms);
        return;
    }
    const Steady::time_point from = std::max(Steady::now(), wake_at_.value_or(Steady::now()));
    wake_at_ = from + std::chrono::milliseconds(ms);
}

void OwnerPacedClock::CatchUp() const {
    if (!OnOwner() || !wake_at_) {
        return;
    }
    // A system whose sleeps may end a little early (a coarse timer) sleeps again for the rest.
    while (Steady::now() < *wake_at_) {
        std::this_thread::sleep_until(*wake_at_);
    }
    wake_at_.reset();
}

void OwnerPacedClock::set_owner(std::thread::id owner) {
    CatchUp();  // the old owner's sleeps
    owner_ = owner;
}

}  // namespace raid::monitor
