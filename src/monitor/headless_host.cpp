#include "monitor/headless_host.hpp"

#include <optional>
#include <utility>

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
    owner_wake_.notify_one();
    call_done_.wait(lock, [&] { return posted.done; });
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
    owner_wake_.notify_one();
}

bool HeadlessHost::RearmTimer(int timer, std::uint32_t first_ms) {
    std::lock_guard lock(mutex_);
    Timer& t = timers_.at(static_cast<std::size_t>(timer));
    t.due = Steady::now() + std::chrono::milliseconds(first_ms);
    t.enabled = true;
    owner_wake_.notify_one();
    return true;
}

void HeadlessHost::StartOwnerWorker(std::string, std::function<bool()> has_work,
                                    std::function<std::uint32_t()> step) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    owner_workers_.push_back(OwnerWorker{std::move(has_work), std::move(step), false, {}});
    // Work already waiting is taken up as soon as the owner runs.
    AfterOwnerRan();
    owner_wake_.notify_one();
}

void HeadlessHost::StartWorker(std::string name, std::function<bool()> has_work,
                               std::function<std::uint32_t()> step) {
    workers_.Start(std::move(name), std::move(has_work), std::move(step));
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
        call_done_.notify_all();
    }
    workers_.Stop();
}

void HeadlessHost::AfterOwnerRan() {
    if (!stopping_) {
        const Steady::time_point now = Steady::now();
        for (OwnerWorker& worker : owner_workers_) {
            if (!worker.scheduled && worker.has_work()) {
                worker.scheduled = true;
                worker.due = now;
            }
        }
    }
    workers_.WakeWithWork();
}

HeadlessHost::Timer* HeadlessHost::DueTimer(Steady::time_point now,
                                            std::optional<Steady::time_point>& next) {
    for (Timer& timer : timers_) {
        if (!timer.enabled) {
            continue;
        }
        if (timer.due <= now) {
            return &timer;
        }
        if (!next || timer.due < *next) {
            next = timer.due;
        }
    }
    return nullptr;
}

HeadlessHost::OwnerWorker* HeadlessHost::DueOwnerWorker(Steady::time_point now,
                                                        std::optional<Steady::time_point>& next) {
    if (stopping_) {
        return nullptr;
    }
    for (OwnerWorker& worker : owner_workers_) {
        if (!worker.scheduled) {
            continue;
        }
        if (worker.due <= now) {
            return &worker;
        }
        if (!next || worker.due < *next) {
            next = worker.due;
        }
    }
    return nullptr;
}

void HeadlessHost::Run() {
    owner_ = std::this_thread::get_id();
    clock_.set_owner(owner_);
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!posted_.empty()) {
            Posted* posted = posted_.front();
            posted_.pop_front();
            lock.unlock();
            clock_.CatchUp();  // nothing runs before the owner's last sleep has ended
            (*posted->call)();
            lock.lock();
            posted->done = true;
            call_done_.notify_all();
            AfterOwnerRan();  // the call may have given a worker work
            continue;
        }
        const Steady::time_point now = Steady::now();
        std::optional<Steady::time_point> next;
        // Timers before workers, as a worker woken by a tick runs after it.
        if (Timer* due = DueTimer(now, next)) {
            due->due += std::chrono::milliseconds(due->interval_ms);
            if (due->due < now) {
                due->due = now + std::chrono::milliseconds(due->interval_ms);
            }
            const auto tick = due->tick;
            lock.unlock();
            clock_.CatchUp();
            tick();
            lock.lock();
            AfterOwnerRan();  // the tick may have raised work for a worker
            continue;
        }
        if (OwnerWorker* worker = DueOwnerWorker(now, next)) {
            if (!worker->has_work()) {
                worker->scheduled = false;  // its pause is over and no work is left
                continue;
            }
            lock.unlock();
            clock_.CatchUp();
            const std::uint32_t pause = worker->step();  // the deque keeps it where it is
            lock.lock();
            // Work still waiting is taken up after the pause, not at once.
            worker->scheduled = !stopping_ && worker->has_work();
            worker->due = Steady::now() + std::chrono::milliseconds(pause);
            AfterOwnerRan();
            continue;
        }
        if (next) {
            owner_wake_.wait_until(lock, *next);
        } else {
            owner_wake_.wait(lock);  // nothing is due: only a call or Quit() brings work
        }
    }
    lock.unlock();
    clock_.set_owner({});  // its sleeps are taken, and later ones at once
    lock.lock();
    // Calls posted too late are not run: their callers go on.
    for (Posted* posted : posted_) {
        posted->done = true;
    }
    posted_.clear();
    call_done_.notify_all();
}

void HeadlessHost::Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    owner_wake_.notify_one();
}

}  // namespace raid::monitor
