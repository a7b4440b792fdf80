#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "monitor/engine_host.hpp"

namespace raid::monitor {

// Runs timers and workers in virtual time on the calling thread, in a fixed order: everything
// the engine waits for happens instantly and the same way every time. Workers are stepped as
// the threads would step them: at once when they have work, after their pause while work
// remains, never without work; a worker's call to the owner runs at once.
class VirtualTimeHost final : public EngineHost {
  public:
    void RunOnOwner(const std::function<void()>& call) override { call(); }
    int AddTimer(std::uint32_t interval_ms, std::function<void()> tick) override;
    void EnableTimer(int timer, bool enabled) override;
    // Only once set_rearms_timers(true): a host that ticks every timer at its interval is what
    // the engine meets under the desktop console.
    bool RearmTimer(int timer, std::uint32_t first_ms) override;
    void set_rearms_timers(bool rearms) { rearms_timers_ = rearms; }
    void StartWorker(std::string name, std::function<bool()> has_work,
                     std::function<std::uint32_t()> step) override;
    void StopWorkers() override {
        for (Task& worker : workers_) {
            worker.enabled = false;
        }
    }
    platform::Clock& clock() override { return clock_; }

    // Runs everything due in the next `ms` milliseconds of virtual time.
    void RunFor(std::uint64_t ms);
    platform::VirtualClock& virtual_clock() { return clock_; }
    // How many timer ticks have run so far, of all timers.
    std::uint64_t timer_ticks() const { return timer_ticks_; }
    // How many steps the worker of that name has run so far.
    std::uint64_t worker_steps(const std::string& name) const;

  private:
    struct Task {
        std::function<std::uint32_t()> run;  // returns the delay to its next run
        std::uint64_t due_ms = 0;
        bool enabled = true;
        std::uint32_t interval_ms = 0;  // timers: their interval
        bool rearmed = false;           // timers: rearmed by the tick that runs
        // Workers: their name, what tells them there is work, whether a step is due (at once,
        // or after the pause that follows a step), and how many steps they ran.
        std::string name;
        std::function<bool()> has_work;
        bool scheduled = false;
        std::uint64_t steps = 0;
    };
    // Workers that have work and no step due get one now.
    void ScheduleWorkersWithWork();

    // Deques: a task may add another while it runs, and references must stay valid.
    std::deque<Task> timers_;
    std::deque<Task> workers_;
    platform::VirtualClock clock_;
    bool rearms_timers_ = false;
    std::uint64_t timer_ticks_ = 0;
};

}  // namespace raid::monitor
