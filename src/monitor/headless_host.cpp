#include "monitor/headless_host.hpp"

namespace raid::monitor {

HeadlessHost::~HeadlessHost() {
    StopWorkers();
}

void HeadlessHost::RunOnOwner(const std::function<void()>& call) {
    if (std::this_thread::get_id() == owner_) {
        call();
        return;
    }
    Posted posted{&call, false};
    std::unique_lock lock(mutex_);
    if (stopping_ || quit_) {
        return;  // the owner no longer serves calls: the console is closing
    }
    posted_.push_back(&posted);
    wake_.notify_all();
    wake_.wait(lock, [&] { return posted.done; });
}

int HeadlessHost::AddTimer(std::uint32_t interval_ms, std::function<void()> tick) {
    std::lock_guard lock(mutex_);
    timers_.push_back(Timer{interval_ms, std::move(tick), false, Steady::now()});
    return static_cast<int>(timers_.size() - 1);
}

void HeadlessHost::EnableTimer(int timer, bool enabled) {
    std::lock_guard lock(mutex_);
    Timer& t = timers_.at(static_cast<std::size_t>(timer));
    if (enabled && !t.enabled) {
        t.due = Steady::now() + std::chrono::milliseconds(t.interval_ms);
    }
    t.enabled = enabled;
    wake_.notify_all();
}

void HeadlessHost::StartWorker(std::string, std::function<std::uint32_t()> step) {
    workers_.emplace_back([this, step = std::move(step)] {
        while (!stopping_) {
            const std::uint32_t pause = step();
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(pause),
                           [this] { return stopping_.load(); });
        }
    });
}

void HeadlessHost::StopWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // A worker waiting for the owner is released without its call being run.
        for (Posted* posted : posted_) {
            posted->done = true;
        }
        posted_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    workers_.clear();
}

void HeadlessHost::Run() {
    owner_ = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!posted_.empty()) {
            Posted* posted = posted_.front();
            posted_.pop_front();
            lock.unlock();
            (*posted->call)();
            lock.lock();
            posted->done = true;
            ++owner_runs_;
            wake_.notify_all();  // also the workers: the call may have given them work
            continue;
        }
        Steady::time_point next = Steady::now() + std::chrono::seconds(1);
        Timer* due = nullptr;
        for (Timer& timer : timers_) {
            if (timer.enabled && timer.due <= Steady::now()) {
                due = &timer;
                break;
            }
            if (timer.enabled && timer.due < next) {
                next = timer.due;
            }
        }
        if (due != nullptr) {
            due->due += std::chrono::milliseconds(due->interval_ms);
            if (due->due < Steady::now()) {
                due->due = Steady::now() + std::chrono::milliseconds(due->interval_ms);
            }
            const auto tick = due->tick;
            lock.unlock();
            tick();
            lock.lock();
            ++owner_runs_;
            wake_.notify_all();  // the tick may have raised work for a worker
            continue;
        }
        wake_.wait_until(lock, next);
    }
}

void HeadlessHost::Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
}

}  // namespace raid::monitor
