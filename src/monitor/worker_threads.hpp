#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace raid::monitor {

// The worker threads of an engine host. Each worker runs on a thread of its own, named after its
// role, and sleeps until the owner thread finds work for it (WakeWithWork, after the owner has
// run something); while work remains, it takes the next step after the pause the last step
// asked for. Stop() wakes every worker and joins it; a step that is running ends first.
class WorkerThreads {
  public:
    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // `has_work` is asked under the workers' lock and must only read flags; `step` does the
    // work and returns the pause in milliseconds before the next step.
    void Start(std::string name, std::function<bool()> has_work,
               std::function<std::uint32_t()> step);
    // Wakes each sleeping worker that now has work.
    void WakeWithWork();
    // No new steps: wakes every worker and joins it. Calling it again does nothing.
    void Stop();

  private:
    struct Worker {
        std::function<bool()> has_work;
        std::function<std::uint32_t()> step;
        std::condition_variable wake;
        bool sleeping = false;  // waiting for work, under mutex_
        std::thread thread;
    };

    void Loop(Worker& worker);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> stopping_{false};
};

}  // namespace raid::monitor
