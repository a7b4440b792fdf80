/*
 * Runs each worker on a thread of its own while all workers share one mutex and one stop flag, and
 * each has its own condition variable. A worker's loop sleeps until stop or work, runs its step
 * without the lock, then waits out the pause the step returned; only a stop cuts that wait short.
 * WakeWithWork wakes sleeping workers that have work. Stop sets the flag, wakes every worker and
 * joins each one, and the destructor calls it.
 */
#include "monitor/worker_threads.hpp"

#include <chrono>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace raid::monitor {

namespace {

// Names the calling thread after its role, so tools that list threads tell them apart.
void NameThisThread(const std::string& name) {
#if defined(__linux__)
    // Linux limits thread names to 15 characters, so longer names are cut.
    constexpr std::size_t kLinuxNameLimit = 15;  // characters, without the terminator
    // For example, "status-refresh" becomes "raid-status-ref".
    const std::string shown = ("raid-" + name).substr(0, kLinuxNameLimit);
    pthread_setname_np(pthread_self(), shown.c_str());
#else
    (void)name;
#endif
}

}  // namespace

WorkerThreads::~WorkerThreads() {
    Stop();
}

void WorkerThreads::Start(std::string name, std::function<bool()> has_work,
                          std::function<std::uint32_t()> step) {
    auto worker = std::make_unique<Worker>();
    worker->has_work = std::move(has_work);
    worker->step = std::move(step);
    // The Worker lives behind a unique_ptr, so this reference stays valid after the pointer moves
    // into workers_.
    Worker& started = *worker;
    {
        std::lock_guard lock(mutex_);
        // Once Stop has run, no thread is started and the new Worker is dropped.
        if (stopping_) {
            return;
        }
        workers_.push_back(std::move(worker));
    }
    started.thread = std::thread([this, &started, name = std::move(name)] {
        NameThisThread(name);
        Loop(started);
    });
}

void WorkerThreads::Loop(Worker& worker) {
    std::unique_lock lock(mutex_);
    while (true) {
        worker.sleeping = true;
        // The predicate calls has_work under mutex_ and checks it again on every wake-up.
        worker.wake.wait(lock, [&] { return stopping_ || worker.has_work(); });
        worker.sleeping = false;
        if (stopping_) {
            return;
        }
        // The step runs without the lock, so WakeWithWork and Stop are not held up by it.
        lock.unlock();
        const std::uint32_t pause = worker.step();
        lock.lock();
        // Work still waiting is taken up after the pause, not at once.
        if (!stopping_ && worker.has_work()) {
            // After the pause the loop returns to the first wait, which goes on at once if work is
            // still there.
            worker.wake.wait_for(lock, std::chrono::milliseconds(pause),
                                 [this] { return stopping_.load(); });
        }
    }
}

void WorkerThreads::WakeWithWork() {
    std::lock_guard lock(mutex_);
    for (const auto& worker : workers_) {
        // A worker in its pause is not sleeping, so it is not woken early.
        if (worker->sleeping && worker->has_work()) {
            worker->wake.notify_one();
        }
    }
}

void WorkerThreads::Stop() {
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& worker : workers_) {
            worker->wake.notify_one();
        }
        // Joining happens outside the lock because a finishing thread must take mutex_ to see
        // stopping_. A second call finds the list empty and joins nothing.
        workers.swap(workers_);
    }
    for (const auto& worker : workers) {
        if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
}

}  // namespace raid::monitor
