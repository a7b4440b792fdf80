#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "monitor/engine_host.hpp"
#include "monitor/worker_threads.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"

namespace raid::ui {

class QtEngineHost;

// The console's clock on the window thread: a wait there keeps the windows drawn and the
// timers counted (user input waits until the operation is over); on a worker it simply sleeps.
class WindowClock final : public platform::Clock {
  public:
    explicit WindowClock(QtEngineHost& host) : host_(host) {}
    std::uint64_t NowMs() const override { return base_.NowMs(); }
    void SleepMs(std::uint32_t ms) override;

  private:
    QtEngineHost& host_;
    platform::SystemClock base_;
};

// Before every sector read on the window thread: the windows are drawn, user input waits.
class WindowPump final : public platform::MessagePump {
  public:
    explicit WindowPump(QtEngineHost& host) : host_(host) {}
    void ProcessPending() override;

  private:
    QtEngineHost& host_;
};

// Hosts the monitoring engine on the window thread: its timers are QTimers, a worker's call
// to the owner is queued to the window thread and waited for, and long operations let the
// window draw itself. Owner work never nests: a timer tick or a worker's call that comes due
// while owner work runs (inside one of its waits) runs right after it. Workers sleep until they
// have work: after every piece of owner work (a timer tick, a worker's call), and whenever the
// window thread is about to wait for its next event (work a click raised), the host wakes the
// workers whose work is waiting.
class QtEngineHost final : public QObject, public monitor::EngineHost {
    Q_OBJECT

  public:
    explicit QtEngineHost(QObject* parent = nullptr);
    ~QtEngineHost() override;

    void RunOnOwner(const std::function<void()>& call) override;
    int AddTimer(std::uint32_t interval_ms, std::function<void()> tick) override;
    void EnableTimer(int timer, bool enabled) override;
    void StartWorker(std::string name, std::function<bool()> has_work,
                     std::function<std::uint32_t()> step) override;
    void StopWorkers() override;
    platform::Clock& clock() override { return clock_; }
    platform::MessagePump& pump() override { return pump_; }

    // True while owner work runs: the window must not stop the workers from inside it.
    bool owner_busy() const { return depth_ > 0; }
    bool on_owner_thread() const;

  private:
    friend class WindowClock;
    friend class WindowPump;

    struct Posted {
        const std::function<void()>* call = nullptr;
        bool done = false;
    };
    struct Timer {
        std::unique_ptr<QTimer> timer;
        std::function<void()> tick;
    };

    // Runs owner work, and then whatever came due while it ran.
    void RunOwnerWork(const std::function<void()>& work);
    void RunDeferred();
    void Drain();
    void Tick(int timer);
    // Wakes each sleeping worker that now has work.
    void WakeWorkersWithWork() { workers_.WakeWithWork(); }

    WindowClock clock_{*this};
    WindowPump pump_{*this};
    int depth_ = 0;  // owner work running on the window thread, nested waits included
    std::set<int> deferred_ticks_;
    std::vector<Timer> timers_;

    std::mutex mutex_;
    std::condition_variable call_done_;  // a posted call has run, or was dropped at stop
    std::deque<std::shared_ptr<Posted>> posted_;
    monitor::WorkerThreads workers_;
    bool watching_loop_ = false;  // the window thread's event loop wakes the workers too
    std::atomic<bool> stopping_{false};
};

}  // namespace raid::ui
