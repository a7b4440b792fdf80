#include "monitor/status_refresh.hpp"

#include <fmt/format.h>

#include "device/command_codes.hpp"
#include "model/status_decoder.hpp"
#include "platform/user_messages.hpp"

namespace raid::monitor {

void StatusRefresh::Mark(int panel, std::string_view prefix) {
    s_.host.SetStatusPanel(panel, fmt::format("{}{:02X}", prefix, counter_));
}

void StatusRefresh::RefreshStatus() {
    ++counter_;
    Mark(3, "G = 2x, ");
    if (s_.host.DeviceChangePending()) {
        in_progress = false;
        return;
    }
    if (MustAbort()) {
        in_progress = false;
        return;
    }
    const std::size_t published = s_.selection.published.count;
    s_.host.SetStatusPanel(2, fmt::format("SC = 1x{:02X}{:02X}", published, counter_));
    in_progress = true;
    std::uint8_t mask = 0;

    for (std::size_t position = 0; position < kWatchedPositions; ++position) {
        s_.pump.ProcessPending();
        if (MustAbort()) {
            in_progress = false;
            return;
        }
        Mark(0, "0x,");
        if (position >= published || !s_.host.IsWatched(position) ||
            position == s_.selection.upgrade_target) {
            continue;
        }
        if (first_pass) {
            mask |= static_cast<std::uint8_t>(1U << position);
            continue;
        }
        Mark(0, "1x,");
        s_.selection.current_device = static_cast<std::uint32_t>(position);
        model::DeviceRuntime& device = s_.records.runtime[position];
        if (device.failure_counter % 2 == 1) {
            ++device.failure_counter;  // after a failure the next refresh leaves the device alone
            continue;
        }
        const Outcome outcome = RefreshDevice(position);
        if (outcome == Outcome::kAborted) {
            in_progress = false;
            return;
        }
        if (outcome == Outcome::kInUse) {
            s_.host.SetStatusPanel(platform::kErrorPanel,
                                   fmt::format("Device{} in use by another console", position + 1));
            continue;  // not a failure: the next refresh tries again
        }
        if (outcome == Outcome::kFailed) {
            if (++device.failure_counter > kMaxFailures) {
                s_.host.Unwatch(position);
                device.failure_counter = 0;
            }
        } else {
            mask |= static_cast<std::uint8_t>(1U << position);
            device.failure_counter = 0;
        }
    }

    Mark(0, "3x,");
    if (MustAbort()) {
        in_progress = false;
        return;
    }
    Mark(0, "4x,");
    s_.host.WriteEvents(mask);
    if (mask != 0) {
        s_.host.RedrawStatus(mask);
    }
    s_.host.RefreshScheduleDisplay();
    in_progress = false;
    Mark(0, "5x,");
}

StatusRefresh::Outcome StatusRefresh::RefreshDevice(std::size_t position) {
    model::DeviceRuntime& device = s_.records.runtime[position];
    const std::uint32_t entry = s_.selection.published.entries[position];
    // The commands below open and close the disk each; the hold keeps it open between them.
    // A disk that would not open for another reason is left to the commands, which fail on it
    // as they always did.
    const device::DiskHold hold(
        s_.transport,
        device::PhysicalDrive(static_cast<std::uint8_t>(entry & device::kEntryDriveMask)),
        device::kNoLockWait);
    if (!hold.ok() && device::IsDiskInUse(hold.cause())) {
        return Outcome::kInUse;
    }
    model::StatusSector& record = s_.records.status[entry & device::kEntryDriveMask];
    // A failed read keeps why it failed, down to the disk's own error.
    const auto cause = [this](device::CommandResult result) {
        return device::Succeeded(result) ? std::string() : s_.channel.DescribeFailure(result);
    };

    if (device.sensors || device.buzzer_refresh) {
        s_.clock.SleepMs(device::kCommandPauseMs);
        Mark(0, "1y,");
        const device::CommandResult result =
            s_.channel.ExecuteCommand(device::kCmdReadInfo, answer_);
        if (MustAbort()) {
            return Outcome::kAborted;
        }
        device.reads.Record(model::StatusRead::kControllerInfo, result, cause(result));
        if (!device::Succeeded(result)) {
            return Outcome::kFailed;
        }
        model::DecodeControllerInfo(answer_, device, record, s_.host.BuzzerSettingPending());
    }

    Mark(0, "2x,");
    // A controller that names a rebuild target in its drive status but reports no rebuild
    // running would switch the reading mode forever; a few passes settle every real case.
    for (std::uint32_t pass = 1; pass <= kMaxReadPasses; ++pass) {
        s_.host.SetStatusPanel(0, fmt::format("{:02X},yy,{:02X}", pass, counter_));
        const bool reading_rebuild = device.rebuild_active;
        s_.clock.SleepMs(device::kCommandPauseMs);
        s_.host.SetStatusPanel(1, fmt::format("{},{:02X}", reading_rebuild ? "y0" : "y2", pass));
        const device::CommandResult result = s_.channel.ExecuteCommand(
            reading_rebuild ? device::kCmdReadProgress : device::kCmdReadStatus, answer_);
        s_.host.SetStatusPanel(1, fmt::format("{},{:02X}", reading_rebuild ? "y1" : "y3", pass));
        if (MustAbort()) {
            return Outcome::kAborted;
        }
        device.reads.Record(
            reading_rebuild ? model::StatusRead::kRebuildStatus : model::StatusRead::kDriveStatus,
            result, cause(result));
        if (!device::Succeeded(result)) {
            return Outcome::kFailed;
        }
        if (reading_rebuild) {
            if (model::DecodeRebuildStatus(answer_, device, record)) {
                return Outcome::kDone;  // still rebuilding: the progress is all there is to read
            }
        } else {
            model::DecodeDriveStatus(answer_, device, record);
            if (record[model::status::kActivityFlags] == 0) {
                return Outcome::kDone;
            }
        }
        s_.host.SetStatusPanel(0, fmt::format("{:02X},yz,{:02X}", pass, counter_));
    }
    return Outcome::kDone;
}

}  // namespace raid::monitor
