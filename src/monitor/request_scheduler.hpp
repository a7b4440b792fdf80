#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/request_flags.hpp"

namespace raid::monitor {

// What the scheduler's timers consult and whom its dispatch step calls.
class SchedulerHost {
  public:
    virtual ~SchedulerHost() = default;
    virtual bool DeviceChangePending() const = 0;  // a device-change countdown runs
    virtual bool Probing() const = 0;
    virtual bool RefreshRunning() const = 0;
    virtual bool UpgradeRunning() const = 0;
    virtual bool Closing() const = 0;
    // The SMART page and its countdown text.
    virtual bool SmartPageShown() const = 0;
    // False for a console without a SMART page: it never shows the countdown.
    virtual bool HasSmartPage() const { return true; }
    virtual void SetSmartCountdownText(std::string_view text) = 0;
    virtual bool SmartThresholdsValid() const = 0;
    // The work behind the request bits.
    virtual void RefreshStatus() = 0;
    virtual void RunSettingsCommand() = 0;
    virtual void ReadSmart(std::uint8_t feature) = 0;
};

// The pending requests, the timers that raise them and the dispatch step that serves them one
// at a time in priority order: status refresh, settings command, SMART thresholds, SMART data.
// Timers and the dispatch step run on the owner (user-interface) thread; the request worker
// only reads the flags.
class RequestScheduler {
  public:
    static constexpr std::uint32_t kStatusTimerMs = 5000;
    static constexpr std::uint32_t kSmartTimerMs = 1000;
    static constexpr std::uint8_t kSmartCountdownStart = 60;

    explicit RequestScheduler(SchedulerHost& host) : host_(host) {}

    // Timer2: the first tick arms the cycle, every later one asks for a status refresh.
    void StatusTimerTick();
    // Timer3: counts down to the next SMART read and shows the countdown.
    void SmartTimerTick();
    // How many of the coming Timer3 ticks will do nothing but count down, as things stand: none
    // while anything holds the countdown back, while it is shown, or while a read waits. The
    // tick after them raises the read.
    std::uint8_t SilentSmartTicks() const;
    // Those ticks, taken at once (at most down to 0).
    void CountDownQuietly(std::uint32_t ticks);
    // True when the request worker has something to hand to the owner thread.
    bool HasWork(bool discovery_busy) const {
        return !discovery_busy && (flags.load() & model::kRequestServed) != 0;
    }
    // Serves the first pending request; a request found in progress blocks those below it.
    void Dispatch();
    // The request worker clears the in-progress byte before each look at the flags.
    void ClearInProgress() { in_progress = 0; }

    // "Updating...", or "Updates after N second(s)."
    static std::string SmartCountdownText(std::uint8_t countdown, bool data_pending);

    model::RequestFlags flags{0};
    std::atomic<std::uint8_t> in_progress{0};
    std::uint8_t smart_countdown() const { return smart_countdown_; }

  private:
    bool Blocked() const;

    SchedulerHost& host_;
    std::uint8_t smart_countdown_ = kSmartCountdownStart;
};

}  // namespace raid::monitor
