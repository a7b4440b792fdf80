/*
 * Monotonic milliseconds from steady_clock, unaffected by changes to the calendar clock, and a
 * sleep that blocks the calling thread.
 */
#include <chrono>
#include <thread>

#include "platform/clock.hpp"

namespace raid::platform {

std::uint64_t SystemClock::NowMs() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace raid::platform
