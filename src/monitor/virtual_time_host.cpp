/*
 * Runs timers and workers one at a time against a virtual clock, so the same calls give the same
 * order every run. A timer's tick is wrapped as a task that returns its own interval; a worker's
 * step returns the pause it asks for. RunFor repeatedly takes the earliest due task, moves the
 * clock up to it, runs it and sets its next due time from the returned delay. Workers only become
 * due once their has_work reports work, and RearmTimer only takes effect after
 * set_rearms_timers(true).
 */
#include "monitor/virtual_time_host.hpp"

namespace raid::monitor {

// The returned number is the timer's place in timers_; nothing here removes a timer, so the number
// stays valid.
int VirtualTimeHost::AddTimer(std::uint32_t interval_ms, std::function<void()> tick) {
    Task task;
    task.interval_ms = interval_ms;
    // The next tick counts from the end of this one. For example, a 500 ms tick that ends at 2000
    // is next due at 2500.
    task.run = [tick = std::move(tick), interval_ms] {
        tick();
        return interval_ms;
    };
    // A new timer stays off until EnableTimer gives it a due time.
    task.enabled = false;
    timers_.push_back(std::move(task));
    return static_cast<int>(timers_.size() - 1);
}

void VirtualTimeHost::EnableTimer(int timer, bool enabled) {
    Task& task = timers_.at(static_cast<std::size_t>(timer));
    // Only switching a timer from off to on sets its due time: enabling one at 1000 with a 500 ms
    // interval makes it due at 1500, while enabling an already running timer keeps its schedule.
    if (enabled && !task.enabled) {
        task.due_ms = clock_.NowMs() + task.interval_ms;
    }
    task.enabled = enabled;
}

bool VirtualTimeHost::RearmTimer(int timer, std::uint32_t first_ms) {
    if (!rearms_timers_) {
        return false;
    }
    Task& task = timers_.at(static_cast<std::size_t>(timer));
    task.due_ms = clock_.NowMs() + first_ms;
    task.enabled = true;
    // The flag stops RunFor from replacing this due time with now plus the interval once the tick
    // returns.
    task.rearmed = true;
    return true;
}

void VirtualTimeHost::StartWorker(std::string name, std::function<bool()> has_work,
                                  std::function<std::uint32_t()> step) {
    Task task;
    task.name = std::move(name);
    task.has_work = std::move(has_work);
    task.run = std::move(step);
    workers_.push_back(std::move(task));
}

// An unknown name reads as 0 steps, like a worker that never ran. With two workers of one name,
// the first created is counted.
std::uint64_t VirtualTimeHost::worker_steps(const std::string& name) const {
    for (const Task& worker : workers_) {
        if (worker.name == name) {
            return worker.steps;
        }
    }
    return 0;
}

void VirtualTimeHost::ScheduleWorkersWithWork() {
    for (Task& worker : workers_) {
        // A worker that is already scheduled keeps its due time, so the pause after a step is not
        // cut short.
        if (worker.enabled && !worker.scheduled && worker.has_work()) {
            worker.scheduled = true;
            worker.due_ms = clock_.NowMs();
        }
    }
}

void VirtualTimeHost::RunFor(std::uint64_t ms) {
    const std::uint64_t end = clock_.NowMs() + ms;
    while (true) {
        ScheduleWorkersWithWork();
        // The earliest due task; timers before workers at equal times, each in creation order.
        Task* next = nullptr;
        for (auto* list : {&timers_, &workers_}) {
            for (Task& task : *list) {
                // Timers need only to be enabled; workers must also be scheduled.
                const bool due = list == &timers_ ? task.enabled : task.enabled && task.scheduled;
                // The strict comparison keeps the first task found at equal times.
                if (due && (next == nullptr || task.due_ms < next->due_ms)) {
                    next = &task;
                }
            }
        }
        // Tasks due exactly at `end` still run.
        if (next == nullptr || next->due_ms > end) {
            break;
        }
        // A task whose due time was passed while another step moved the clock runs at once, and
        // the clock never goes back.
        if (next->due_ms > clock_.NowMs()) {
            clock_.Advance(next->due_ms - clock_.NowMs());
        }
        if (next->has_work && !next->has_work()) {
            next->scheduled = false;  // its pause is over and no work is left
            continue;
        }
        next->rearmed = false;
        const std::uint32_t delay = next->run();
        // The step may have waited (command polls, pauses): the next run counts from now,
        // unless a timer's tick rearmed it.
        if (!next->rearmed) {
            // For example, at now = 1000 a step that waits until 1200 and asks for 50 ms is next
            // due at 1250.
            next->due_ms = clock_.NowMs() + delay;
        }
        // Only workers have has_work, so this separates timer ticks from worker steps.
        if (!next->has_work) {
            ++timer_ticks_;
        } else {
            ++next->steps;
            // Work left over is taken up after the pause; without work the worker sleeps.
            next->scheduled = next->has_work();
        }
    }
    // The clock always ends at `end`, even when the last task ran earlier.
    if (clock_.NowMs() < end) {
        clock_.Advance(end - clock_.NowMs());
    }
}

}  // namespace raid::monitor
