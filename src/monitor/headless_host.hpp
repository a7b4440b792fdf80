#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/engine_host.hpp"
#include "monitor/owner_paced_clock.hpp"
#include "monitor/worker_threads.hpp"

namespace raid::monitor {

// The owner thread of a console without windows: the thread that calls Run() serves posted
// calls and timers until Quit(), and sleeps until the next timer is due when there is nothing
// to run. Workers run on threads of their own and sleep until they have work: after every timer
// tick and every call it ran, the owner wakes those whose work is waiting, and only those.
// Workers whose steps only hand work to the owner run on the owner itself, at the moments their
// thread would have run them, and the owner's sleeps are put off into its next wait (see
// OwnerPacedClock): an idle console wakes only for its timers and its disk requests.
class HeadlessHost final : public EngineHost {
  public:
    HeadlessHost() = default;
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    void RunOnOwner(const std::function<void()>& call) override;
    int AddTimer(std::uint32_t interval_ms, std::function<void()> tick) override;
    void EnableTimer(int timer, bool enabled) override;
    bool RearmTimer(int timer, std::uint32_t first_ms) override;
    void StartWorker(std::string name, std::function<bool()> has_work,
                     std::function<std::uint32_t()> step) override;
    void StartOwnerWorker(std::string name, std::function<bool()> has_work,
                          std::function<std::uint32_t()> step) override;
    void StopWorkers() override;
    platform::Clock& clock() override { return clock_; }

    // Serves calls and timers on this thread until Quit() is called (from any thread).
    void Run();
    void Quit();

  private:
    using Steady = std::chrono::steady_clock;
    struct Timer {
        std::uint32_t interval_ms = 0;
        std::function<void()> tick;
        bool enabled = false;
        Steady::time_point due;
    };
    // A worker stepped on the owner thread: due while its work waits, then after each pause.
    struct OwnerWorker {
        std::function<bool()> has_work;
        std::function<std::uint32_t()> step;
        bool scheduled = false;
        Steady::time_point due;
    };
    struct Posted {
        const std::function<void()>* call = nullptr;
        bool done = false;
    };

    // After the owner has run something: schedules each owner worker that now has work and
    // wakes each sleeping worker thread that has. Under mutex_.
    void AfterOwnerRan();
    // The first timer due by `now`, else the first owner worker due; sets `next` to the
    // earliest time something else comes due. Under mutex_.
    Timer* DueTimer(Steady::time_point now, std::optional<Steady::time_point>& next);
    OwnerWorker* DueOwnerWorker(Steady::time_point now, std::optional<Steady::time_point>& next);

    std::mutex mutex_;
    std::condition_variable owner_wake_;  // a call was posted, a timer changed, or Quit()
    std::condition_variable call_done_;   // a posted call has run, or was dropped at stop
    std::deque<Posted*> posted_;
    std::deque<Timer> timers_;
    std::deque<OwnerWorker> owner_workers_;
    std::atomic<bool> stopping_{false};
    bool quit_ = false;
    std::atomic<std::thread::id> owner_{};
    OwnerPacedClock clock_;
    WorkerThreads workers_;  // last: stopped and joined before the rest goes
};

}  // namespace raid::monitor
