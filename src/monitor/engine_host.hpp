#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/clock.hpp"
#include "platform/message_pump.hpp"

namespace raid::monitor {

// The thread that owns the console's state, its timers, its workers and the time they run in.
// The desktop console runs it on its window loop, the headless monitor on an event loop of its
// own, and tests in virtual time; the engine does not know which.
class EngineHost {
  public:
    virtual ~EngineHost() = default;

    // Runs `call` on the owner thread and waits until it has run (a worker's synchronize).
    virtual void RunOnOwner(const std::function<void()>& call) = 0;
    // A periodic timer whose ticks run on the owner thread; created disabled.
    virtual int AddTimer(std::uint32_t interval_ms, std::function<void()> tick) = 0;
    virtual void EnableTimer(int timer, bool enabled) = 0;
    // Enables the timer with its next tick `first_ms` from now and its interval after that, so
    // that a timer whose coming ticks are known to do nothing can sleep through them. False when
    // the host cannot: the timer is left as it was and ticks at its interval.
    virtual bool RearmTimer(int timer, std::uint32_t first_ms) {
        (void)timer;
        (void)first_ms;
        return false;
    }
    // A worker on a thread of its own: `step` runs whenever `has_work` says there is work, and
    // returns the pause before the next step while work remains (the cadence of back-to-back
    // work). Without work the worker sleeps until the owner thread, after anything it has run,
    // finds `has_work` true; it never polls. `has_work` only reads flags: it is called on the
    // owner thread as well as on the worker's.
    virtual void StartWorker(std::string name, std::function<bool()> has_work,
                             std::function<std::uint32_t()> step) = 0;
    // A worker whose steps only hand work to the owner thread (RunOnOwner) and wait for it. A
    // host may run those steps on the owner itself, when the worker would have been woken and
    // with the same pauses, instead of waking a thread only to wait for the owner.
    virtual void StartOwnerWorker(std::string name, std::function<bool()> has_work,
                                  std::function<std::uint32_t()> step) {
        StartWorker(std::move(name), std::move(has_work), std::move(step));
    }
    // Asks every worker to stop, wakes it and waits for it to end.
    virtual void StopWorkers() = 0;
    virtual platform::Clock& clock() = 0;
    // What long operations on the owner thread call before every sector read. A window host
    // keeps its windows drawn; the others do nothing.
    virtual platform::MessagePump& pump() { return no_pump_; }

  private:
    platform::NoMessagePump no_pump_;
};

}  // namespace raid::monitor
