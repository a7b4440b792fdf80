#include "monitor/virtual_time_host.hpp"

#include <limits>

namespace raid::monitor {

int VirtualTimeHost::AddTimer(std::uint32_t interval_ms, std::function<void()> tick) {
    Task task;
    task.interval_ms = interval_ms;
    task.run = [tick = std::move(tick), interval_ms] {
        tick();
        return interval_ms;
    };
    task.enabled = false;
    timers_.push_back(std::move(task));
    return static_cast<int>(timers_.size() - 1);
}

void VirtualTimeHost::EnableTimer(int timer, bool enabled) {
    Task& task = timers_.at(static_cast<std::size_t>(timer));
    if (enabled && !task.enabled) {
        task.due_ms = clock_.NowMs() + task.interval_ms;
    }
    task.enabled = enabled;
}

void VirtualTimeHost::StartWorker(std::string, std::function<std::uint32_t()> step) {
    Task task;
    task.run = std::move(step);
    task.due_ms = clock_.NowMs();
    workers_.push_back(std::move(task));
}

void VirtualTimeHost::RunFor(std::uint64_t ms) {
    const std::uint64_t end = clock_.NowMs() + ms;
    while (true) {
        // The earliest due task; timers before workers at equal times, each in creation order.
        Task* next = nullptr;
        for (auto* list : {&timers_, &workers_}) {
            for (Task& task : *list) {
                if (task.enabled && (next == nullptr || task.due_ms < next->due_ms)) {
                    next = &task;
                }
            }
        }
        if (next == nullptr || next->due_ms > end) {
            break;
        }
        if (next->due_ms > clock_.NowMs()) {
            clock_.Advance(next->due_ms - clock_.NowMs());
        }
        const std::uint32_t delay = next->run();
        // The step may have waited (command polls, pauses): the next run counts from now.
        next->due_ms = clock_.NowMs() + delay;
    }
    if (clock_.NowMs() < end) {
        clock_.Advance(end - clock_.NowMs());
    }
}

}  // namespace raid::monitor
