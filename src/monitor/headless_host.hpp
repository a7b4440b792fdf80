#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/engine_host.hpp"

namespace raid::monitor {

// The owner thread of a console without windows: the thread that calls Run() serves posted
// calls and timers until Quit(). Workers run on threads of their own; after every timer tick and
// every call it ran, the owner wakes them, so work raised on the owner thread is picked up at
// once however long the workers' pauses are.
class HeadlessHost final : public EngineHost {
  public:
    HeadlessHost() = default;
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    void RunOnOwner(const std::function<void()>& call) override;
    int AddTimer(std::uint32_t interval_ms, std::function<void()> tick) override;
    void EnableTimer(int timer, bool enabled) override;
    void StartWorker(std::string name, std::function<std::uint32_t()> step) override;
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
    struct Posted {
        const std::function<void()>* call = nullptr;
        bool done = false;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Posted*> posted_;
    std::deque<Timer> timers_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stopping_{false};
    bool quit_ = false;
    std::uint64_t owner_runs_ = 0;  // timer ticks and calls run by the owner, under mutex_
    std::atomic<std::thread::id> owner_{};
    platform::SystemClock clock_;
};

}  // namespace raid::monitor
