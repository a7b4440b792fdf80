/*
 * Timers on the owner thread raise request bits in the shared flags byte, and Dispatch serves at
 * most one request per call, in the order status refresh, settings command, SMART thresholds,
 * SMART data. For the refresh and settings bits, the in_progress byte marks the bit while the host
 * call runs. A Dispatch that finds that bit already marked returns without serving anything.
 * Blocked holds back both timers.
 */
#include "monitor/request_scheduler.hpp"

#include <fmt/format.h>

#include "device/command_codes.hpp"

namespace raid::monitor {

bool RequestScheduler::Blocked() const {
    return host_.DeviceChangePending() || host_.Probing() || host_.UpgradeRunning() ||
           host_.Closing();
}

void RequestScheduler::StatusTimerTick() {
    // While a device change, probe, upgrade, close or refresh is under way, nothing is raised. An
    // upgrade also disarms the cycle, so the first tick after it only re-arms.
    if (Blocked() || host_.RefreshRunning()) {
        if (host_.UpgradeRunning()) {
            flags &= static_cast<std::uint8_t>(~model::kRequestCycleArmed);
        }
        return;
    }
    if ((flags.load() & model::kRequestCycleArmed) != 0) {
        flags |= model::kRequestStatusRefresh;
    } else {
        // Example: at the first tick, flags 0 become kRequestCycleArmed alone, and the next
        // unblocked tick adds the status refresh bit.
        flags = model::kRequestCycleArmed;  // every other pending request is dropped
    }
}

std::string RequestScheduler::SmartCountdownText(std::uint8_t countdown, bool data_pending) {
    if (data_pending || countdown == 0) {
        return "Updating...";
    }
    // Example: a countdown of 1 gives "Updates after 1 second." and 60 gives "Updates after 60
    // seconds.".
    return fmt::format("Updates after {}{}", countdown, countdown == 1 ? " second." : " seconds.");
}

void RequestScheduler::SmartTimerTick() {
    if (Blocked()) {
        return;
    }
    const bool data_pending = (flags.load() & model::kRequestSmartData) != 0;
    if (host_.SmartPageShown()) {
        host_.SetSmartCountdownText(SmartCountdownText(smart_countdown_, data_pending));
    }
    // While a data read waits, the countdown stays where it is.
    if (data_pending) {
        return;
    }
    // From kSmartCountdownStart of 60, sixty ticks bring the countdown to 0, and the 61st tick
    // that finds no read waiting raises the read.
    if (smart_countdown_ > 0) {
        --smart_countdown_;
        return;
    }
    // Thresholds join the request only when the host reports them invalid, and Dispatch serves
    // them before the data.
    flags |=
        host_.SmartThresholdsValid()
            ? model::kRequestSmartData
            : static_cast<std::uint8_t>(model::kRequestSmartData | model::kRequestSmartThresholds);
    smart_countdown_ = kSmartCountdownStart;
}

std::uint8_t RequestScheduler::SilentSmartTicks() const {
    // Zero tells the caller to skip nothing. A console with a SMART page always gets 0, since each
    // of its ticks may change the shown text.
    if (Blocked() || host_.HasSmartPage() || (flags.load() & model::kRequestSmartData) != 0) {
        return 0;
    }
    return smart_countdown_;
}

void RequestScheduler::CountDownQuietly(std::uint32_t ticks) {
    // The count is clamped at 0 so the byte cannot wrap; for example, 70 ticks against a countdown
    // of 60 leave 0.
    smart_countdown_ =
        static_cast<std::uint8_t>(ticks < smart_countdown_ ? smart_countdown_ - ticks : 0);
}

void RequestScheduler::Dispatch() {
    const std::uint8_t pending = flags.load();
    // The list order is the priority between these two bits.
    for (const std::uint8_t bit : {model::kRequestStatusRefresh, model::kRequestSettings}) {
        if ((pending & bit) == 0) {
            continue;
        }
        if ((in_progress.load() & bit) != 0) {
            return;  // blocks every request below it until it is done
        }
        in_progress |= bit;
        if (bit == model::kRequestStatusRefresh) {
            host_.RefreshStatus();
        } else {
            host_.RunSettingsCommand();
        }
        // Both bytes are cleared only after the host call returns.
        flags &= static_cast<std::uint8_t>(~bit);
        in_progress &= static_cast<std::uint8_t>(~bit);
        return;
    }
    // SMART reads have no in-progress guard. When a tick raised both bits, this call serves the
    // thresholds and the next Dispatch serves the data.
    if ((pending & model::kRequestSmartThresholds) != 0) {
        host_.ReadSmart(device::kSmartReadThresholds);
        flags &= static_cast<std::uint8_t>(~model::kRequestSmartThresholds);
        return;
    }
    if ((pending & model::kRequestSmartData) != 0) {
        host_.ReadSmart(device::kSmartReadData);
        flags &= static_cast<std::uint8_t>(~model::kRequestSmartData);
    }
}

}  // namespace raid::monitor
