/*
 * Implements the monitoring engine on top of an EngineHost: the constructor wires the transport,
 * command channel, flash access, discovery, detection cycle, status refresh, request scheduler and
 * event engine together, and Start() registers four timers and three workers with the host.
 * Discovery runs on its own worker thread and hands its results to the owner thread through
 * RunOnOwner, while the request and mail workers are stepped on the owner itself. The Set backup
 * period operation is a two-phase wait driven by a 30 ms timer. The SMART timer skips ticks that
 * would only count down and settles them whenever something may change what a tick does.
 */
#include "monitor/monitor_engine.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "events/device_list_comparison.hpp"
#include "firmware/firmware_upgrade.hpp"
#include "model/enclosure_settings.hpp"
#include "model/health_verdict.hpp"
#include "model/smart_verdict.hpp"

namespace raid::monitor {

// Members are built in their declaration order in the header, not in the order of this list, so a
// reference handed to a component here names an already-built member only if that member is
// declared above it.
MonitorEngine::MonitorEngine(Outside outside)
    : outside_(std::move(outside)),
      transport_(outside_.disks, outside_.host.clock()),
      channel_(transport_, outside_.host.clock(), outside_.host.pump(), selection_),
      flash_(transport_, channel_, outside_.host.pump(), outside_.messages, flash_progress_),
      discovery_({transport_, channel_, flash_, outside_.inventory, outside_.host.clock(),
                  outside_.host.pump(), outside_.messages},
                 selection_, records_, closing_),
      cycle_(*this, *view_, selection_),
      refresh_({transport_, channel_, selection_, records_, outside_.host.clock(),
                outside_.host.pump(), *this}),
      scheduler_(*this),
      events_({selection_.published, records_, [this] { return refresh_.first_pass.load(); },
               change_lines_, other_part_lines_, scheduler_.flags, outside_.notifier,
               outside_.day_log.clock, outside_.day_log.store, outside_.day_log.title,
               outside_.day_log.report_problem, smart_, outside_.day_log.memory,
               outside_.day_log.remind_seconds}) {}

// Stop() turns the timers off and has the workers stopped before any member is destroyed, so no
// callback runs on a half-destroyed engine; it returns at once if Start() never ran.
MonitorEngine::~MonitorEngine() {
    Stop();
}

void MonitorEngine::set_view(EngineView* view) {
    // Whether a SMART page is shown decides what a SMART tick does, so the ticks slept through so
    // far are taken under the old view before it is replaced.
    SettleSmartTimer();
    view_ = view != nullptr ? view : &quiet_view_;
    cycle_.set_view(*view_);
}

void MonitorEngine::ShowDevice(std::size_t position) {
    // The device shown by the windows; AddressDevice sets the one that commands go to, and
    // RunSettingsCommand makes the two match before it sends.
    selection_.selected_device = static_cast<std::uint32_t>(position);
}

void MonitorEngine::AddressDevice(std::size_t position) {
    selection_.current_device = static_cast<std::uint32_t>(position);
}

void MonitorEngine::Start() {
    EngineHost& host = outside_.host;
    // Each detection tick settles the SMART timer first, then steps the cycle, then switches the
    // detection timer on or off according to whether the cycle still needs ticks.
    detection_timer_ = host.AddTimer(discovery::DetectionCycle::kTickMs, [this] {
        SettleSmartTimer();
        cycle_.Tick();
        KeepDetectionTicks();
    });
    status_timer_ =
        host.AddTimer(RequestScheduler::kStatusTimerMs, [this] { scheduler_.StatusTimerTick(); });
    // The status, SMART and Set timers are only registered here; SetRefreshTimersEnabled and
    // SetBackupPeriod switch them on later.
    smart_timer_ = host.AddTimer(RequestScheduler::kSmartTimerMs, [this] { SmartTimerTick(); });
    set_timer_ = host.AddTimer(kSetWaitStepMs, [this] { SetWaitTick(); });
    // The drive counts are taken before the discovery worker starts, so the cycle's first request
    // already knows them.
    cycle_.Start(discovery_.EnumerateDriveLetters(), discovery_.CountPhysicalDrives());
    host.EnableTimer(detection_timer_, true);
    host.StartWorker(
        "discovery", [this] { return cycle_.detect_requested(); },
        [this] { return DetectWorkerStep(); });
    host.StartOwnerWorker(
        "requests", [this] { return scheduler_.HasWork(cycle_.busy()); },
        [this] { return RequestWorkerStep(); });
    host.StartOwnerWorker(
        "mail", [this] { return mail_request_.load() != 0; }, [this] { return MailWorkerStep(); });
    // Set last, so that OnDeviceChange and Stop act on the timers only once their ids are real.
    started_ = true;
}

void MonitorEngine::OnDeviceChange() {
    SettleSmartTimer();
    cycle_.OnDeviceChange();
    // Before Start() detection_timer_ still holds -1, so the timer is touched only once the engine
    // has started.
    if (started_) {
        KeepDetectionTicks();
    }
}

void MonitorEngine::KeepDetectionTicks() {
    outside_.host.EnableTimer(detection_timer_, cycle_.NeedsTicks());
}

void MonitorEngine::Stop() {
    if (!started_) {
        return;
    }
    // Cleared first, so the second call from the destructor returns at once.
    started_ = false;
    SettleSmartTimer();
    // Set before the timers go off, so a discovery or refresh in progress sees the engine closing;
    // clearing the flags leaves the request worker with no work.
    closing_ = true;
    scheduler_.flags = 0;
    for (const int timer : {detection_timer_, status_timer_, smart_timer_, set_timer_}) {
        outside_.host.EnableTimer(timer, false);
    }
    // Last: a worker waiting in RunOnOwner is released by the host here rather than left blocked.
    outside_.host.StopWorkers();
}

std::uint32_t MonitorEngine::DetectWorkerStep() {
    // Runs on the discovery worker's own thread; without a request taken, it only pauses until the
    // host finds work again.
    if (!cycle_.TakeDetectRequest()) {
        return kDetectPauseMs;
    }
    const std::size_t found = discovery_.RunDiscovery();
    ++discoveries_;
    cycle_.FinishDiscovery(found);
    // The list is published at once, not at the next detection tick.
    outside_.host.RunOnOwner([this] {
        cycle_.PublishIfDone();
        KeepDetectionTicks();
    });
    return kDetectPauseMs;
}

std::uint32_t MonitorEngine::RequestWorkerStep() {
    // Stepped on the owner thread, so RunOnOwner below runs the dispatch directly; in-progress
    // marks are cleared before HasWork is asked, so a finished request no longer holds the worker
    // back.
    scheduler_.ClearInProgress();
    if (scheduler_.HasWork(cycle_.busy())) {
        outside_.host.RunOnOwner([this] { scheduler_.Dispatch(); });
    }
    return kRequestPauseMs;
}

std::uint32_t MonitorEngine::MailWorkerStep() {
    // The early check avoids posting a call when no bits are set; the bits are taken on the owner
    // with exchange, so bits set during the dispatch stay for the next step, 200 ms later.
    if (mail_request_.load() != 0) {
        outside_.host.RunOnOwner([this] {
            const std::uint8_t request = mail_request_.exchange(0);
            if (request != 0 && mail_dispatch_) {
                mail_dispatch_(request);
            }
        });
    }
    return kMailPauseMs;
}

void MonitorEngine::CompareDeviceLists() {
    events::CompareDeviceLists({selection_.published, records_.information, discovery_.pass().found,
                                discovery_.pass().infos},
                               change_lines_, outside_.notifier, devices_appeared_);
}

void MonitorEngine::PublishDiscovery() {
    discovery_.Publish();
    events_.DiscoveryPublished();
    // Positions now listed are watched again and those past the published count are unwatched, so
    // a watch switched off before the discovery does not carry over.
    for (std::size_t position = 0; position < watched_.size(); ++position) {
        watched_[position] = position < selection_.published.count;
    }
    for (std::size_t position = 0; position < selection_.published.count; ++position) {
        // The low bits of an entry give the record slot; the schedule facts come from that slot's
        // fresh information record, with default facts as the fallback.
        const std::uint32_t slot = selection_.published.entries[position] & device::kEntryDriveMask;
        schedule_facts_.at(position) =
            model::ReadScheduleFacts(records_.information.at(slot), model::ScheduleFacts{});
    }
}

void MonitorEngine::SetBuzzerMute(bool mute) {
    // Ignored until the first refresh has ended; otherwise the command waits for the request
    // worker, and the selected device's next refresh reads the buzzer back.
    if (refresh_.first_pass) {
        return;
    }
    pending_settings_ = model::BuzzerCommand(mute);
    scheduler_.flags |= model::kRequestSettings;
    records_.runtime.at(selection_.selected_device).buzzer_refresh = true;
}

void MonitorEngine::RunSettingsCommand() {
    // No settings command is sent during a firmware upgrade.
    if (upgrading_) {
        return;
    }
    if (selection_.published.count == 0) {
        outside_.messages.SetStatusPanel(platform::kErrorPanel, "Device not found!!!");
        outside_.messages.ShowMessage("No Device found !", "Message");
        return;
    }
    const std::size_t position = selection_.selected_device;
    // The channel addresses the current device, so it is pointed at the selected one before the
    // disk is held.
    AddressDevice(position);
    // Held for the command, so that no other console talks to the enclosure in between.
    const device::DiskHold hold(
        transport_,
        device::PhysicalDrive(static_cast<std::uint8_t>(selection_.published.entries.at(position) &
                                                        device::kEntryDriveMask)),
        device::kNoLockWait);
    if (!hold.ok()) {
        // A failed hold is kept in settings_sent_, so a running Set finishes with that result; a
        // disk held by another console gets no message box.
        settings_sent_ = SettingsSent{device::CommandResult::kDiskNotOpened, hold.error(), {}};
        if (!device::IsDiskInUse(hold.cause())) {
            outside_.messages.ShowMessage("Invalid Drive", "Message",
                                          platform::MessageIcon::kError);
        }
        return;
    }
    // Returns only after the hold succeeded, leaving settings_sent_ unchanged when there is no
    // command to send.
    if (pending_settings_.code == 0) {
        return;
    }
    settings_sent_ = SendSettingsCommand(channel_, outside_.host.clock(), outside_.day_log.clock,
                                         pending_settings_, position,
                                         schedule_facts_.at(position).hours_per_unit);
    if (settings_sent_->ok() && !settings_sent_->log_line.empty()) {
        other_part_lines_.push_back(settings_sent_->log_line);
    }
}

MonitorEngine::SetStart MonitorEngine::SetBackupPeriod(const model::SettingsCommand& wanted) {
    if (set_.running) {
        return SetStart::kAlreadyRunning;
    }
    const std::size_t position = selection_.selected_device;
    // When the selected position is not listed, slot 0 is read, and PeriodRequest decides against
    // its current schedule byte.
    const std::uint32_t slot =
        position < selection_.published.count
            ? selection_.published.entries[position] & device::kEntryDriveMask
            : 0;
    const std::uint8_t current = records_.status.at(slot)[model::status::kScheduleInfo];
    const std::optional<model::SettingsCommand> request = model::PeriodRequest(wanted, current);
    if (!request) {
        return SetStart::kNothingToChange;
    }
    pending_settings_ = *request;
    // Cleared so that phase 1 can tell whether the settings request was served at all.
    settings_sent_.reset();
    // Running, phase 1, no attempts yet, the position, and the period the status must read back in
    // phase 2.
    set_ = {true, 1, 0, position, request->value};
    // The refresh that follows reads the schedule back, also from enclosures without sensors.
    records_.runtime.at(position).buzzer_refresh = true;
    scheduler_.flags |= model::kRequestSettings;
    outside_.host.EnableTimer(set_timer_, true);
    return SetStart::kStarted;
}

void MonitorEngine::SetWaitTick() {
    if (!set_.running) {
        outside_.host.EnableTimer(set_timer_, false);
        return;
    }
    // Closing drops the pending command and ends the wait quietly, without a FinishSet message.
    if (closing_) {
        pending_settings_ = {};
        set_.running = false;
        outside_.host.EnableTimer(set_timer_, false);
        return;
    }
    // Counted before the checks, so a phase times out on its 51st tick, about 51 × 30 = 1530 ms
    // after it began.
    ++set_.attempts;
    const std::uint8_t flags = scheduler_.flags.load();
    if (set_.phase == 1) {
        // The settings flag is cleared once the scheduler has served the request; the outcome then
        // picks between the command's own failure, a request never served, and a success that
        // cannot be read back now.
        if ((flags & model::kRequestSettings) == 0) {
            pending_settings_ = {};
            if (settings_sent_ && !settings_sent_->ok()) {
                FinishSet(device::Code(settings_sent_->result), settings_sent_->cause);
            } else if (!settings_sent_) {
                FinishSet(kSetNotServed);
            } else if (DeviceChangePending() || selection_.probing || refresh_.in_progress ||
                       upgrading_) {
                FinishSet(0);  // taken by the controller; no refresh can read it back now
            } else {
                // Success with nothing else running: a status refresh is asked for and phase 2
                // waits for it with a fresh attempt count.
                scheduler_.flags |= model::kRequestStatusRefresh;
                set_.phase = 2;
                set_.attempts = 0;
            }
        } else if (set_.attempts >= kSetWaitAttempts) {
            pending_settings_ = {};
            FinishSet(kSetNotServed);
        }
        return;
    }
    // The refresh flag has cleared, so the status record holds what the enclosure now reports for
    // its schedule.
    if ((flags & model::kRequestStatusRefresh) == 0) {
        const std::uint32_t slot =
            selection_.published.entries.at(set_.position) & device::kEntryDriveMask;
        const std::uint8_t read_back = records_.status.at(slot)[model::status::kScheduleInfo];
        FinishSet(read_back == set_.period ? 0 : kSetNotTaken);
    } else if (set_.attempts >= kSetWaitAttempts) {
        FinishSet(kSetNotRefreshed);
    }
}

void MonitorEngine::FinishSet(std::uint8_t error, std::string cause) {
    set_.running = false;
    outside_.host.EnableTimer(set_timer_, false);
    platform::UserMessages& messages = outside_.messages;
    if (error != 0) {
        // The code is written as two hex digits: kSetNotTaken (3) shows as "Backup Setting error
        // code :03".
        messages.SetStatusPanel(platform::kErrorPanel,
                                fmt::format("Backup Setting error code :{:02X}", error));
        messages.ShowMessage("Schedule Backup Setting fail!\n Please try again!", "Setting",
                             platform::MessageIcon::kWarning);
        // The error panel is cleared again after the message.
        messages.SetStatusPanel(platform::kErrorPanel, "");
    } else {
        messages.ShowMessage("Schedule Backup Setting OK!", "Setting");
    }
    last_set_ = SetReport{error, std::move(cause)};
    RefreshScheduleDisplay();
}

void MonitorEngine::SmartTimerTick() {
    // The ticks slept through, as many as have passed: a host that ticked early gets no more.
    std::uint32_t ticks = 1;
    if (smart_sleep_.active) {
        // Rounded to the nearest tick and clamped to 1..ticks: with ticks 5 and 4.6 periods
        // passed, (4.6 + 0.5) rounds down to 5; a host that fires after 2.4 periods gives 2, never
        // more than the sleep stood for.
        const std::uint64_t passed = (outside_.host.clock().NowMs() - smart_sleep_.since_ms +
                                      RequestScheduler::kSmartTimerMs / 2) /
                                     RequestScheduler::kSmartTimerMs;
        ticks =
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(passed, 1, smart_sleep_.ticks));
        smart_sleep_.active = false;
    }
    // All but one of the ticks are counted down quietly; the last goes through the scheduler's
    // normal tick.
    scheduler_.CountDownQuietly(ticks - 1);
    scheduler_.SmartTimerTick();
    const std::uint32_t silent = scheduler_.SilentSmartTicks();
    // With silent ticks ahead, the timer is rearmed to fire at the tick after them, (silent + 1)
    // periods from now, and that moment is remembered.
    if (silent > 0 &&
        outside_.host.RearmTimer(smart_timer_, (silent + 1) * RequestScheduler::kSmartTimerMs)) {
        smart_sleep_ = {true, outside_.host.clock().NowMs(), silent + 1};
    }
}

void MonitorEngine::SettleSmartTimer() {
    if (!smart_sleep_.active) {
        return;
    }
    smart_sleep_.active = false;
    const std::uint64_t now = outside_.host.clock().NowMs();
    // Floored and capped at ticks - 1, so the tick that raises the read is never counted quietly:
    // with ticks 5, since 0 and now at 2.7 periods, silent is 2 and the timer fires at 3 periods,
    // 0.3 from now; at 5 periods or later it fires at once.
    const std::uint64_t passed = (now - smart_sleep_.since_ms) / RequestScheduler::kSmartTimerMs;
    const auto silent =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(passed, smart_sleep_.ticks - 1));
    scheduler_.CountDownQuietly(silent);
    const std::uint64_t next_tick =
        smart_sleep_.since_ms + (silent + 1) * std::uint64_t{RequestScheduler::kSmartTimerMs};
    outside_.host.RearmTimer(smart_timer_,
                             static_cast<std::uint32_t>(next_tick > now ? next_tick - now : 0));
}

void MonitorEngine::SetRefreshTimersEnabled(bool status_timer, bool smart_timer) {
    // Settled first, so that ticks slept through are counted before the timers change.
    SettleSmartTimer();
    outside_.host.EnableTimer(status_timer_, status_timer);
    outside_.host.EnableTimer(smart_timer_, smart_timer);
}

void MonitorEngine::ReadSmart(std::uint8_t feature) {
    // Not during an upgrade, nor with no enclosure listed or none of the shown ones watched.
    if (upgrading_ || selection_.published.count == 0 || !(watched_[0] || watched_[1])) {
        return;
    }
    const SmartReadReport report = smart_read_.ReadSmart(feature);
    const bool data = feature == device::kSmartReadData;
    (data ? smart_data_report_ : smart_thresholds_report_) = report;
    // Each drive's verdict, for the status page, the command line and the alerts: judged only
    // from a whole read of the drive in the bay.
    for (std::size_t i = 0; i < model::kSmartEnclosures; ++i) {
        for (std::size_t j = 0; j < model::kSmartDrives; ++j) {
            model::DriveSmart& drive = smart_.drives[i][j];
            const SmartDriveOutcome& outcome = report.drives[i][j];
            // A drive not read loses its verdict; thresholds are taken as read, and data is
            // matched to the drive serial found in that enclosure's status record.
            if (!outcome.read) {
                model::ForgetSmartVerdict(drive);
            } else if (!data) {
                model::TakeSmartThresholds(drive, outcome.complete);
            } else {  // read: a listed enclosure
                const std::uint32_t slot =
                    selection_.published.entries[i] & device::kEntryDriveMask;
                model::TakeSmartData(
                    drive, outcome.complete,
                    model::DriveSerialText(records_.status.at(slot), static_cast<int>(j)));
            }
        }
    }
    if (!data) {
        return;
    }
    // The view is told only after a data read, not after a thresholds read.
    view_->SmartDataRead();
}

void MonitorEngine::WriteEvents(std::uint8_t result_mask) {
    // Verdicts of drives that left are forgotten before the event engine writes its events.
    FollowSmartDrives(result_mask);
    events_.WriteEvents(result_mask);
    view_->EventsWritten(result_mask);
}

void MonitorEngine::FollowSmartDrives(std::uint8_t result_mask) {
    bool forgotten = false;
    for (std::size_t i = 0; i < model::kSmartEnclosures; ++i) {
        // Positions past the published count have no enclosure, so all their drives' verdicts are
        // dropped.
        if (i >= selection_.published.count) {
            for (model::DriveSmart& drive : smart_.drives[i]) {
                model::ForgetSmartVerdict(drive);
            }
            continue;
        }
        // Bit i of the mask stands for position i.
        if ((result_mask >> i & 1U) == 0) {
            continue;  // not refreshed: nothing new is known of its drives
        }
        const std::uint32_t slot = selection_.published.entries[i] & device::kEntryDriveMask;
        for (std::size_t j = 0; j < model::kSmartDrives; ++j) {
            // The call comes before the ||, so every drive is followed even after one was
            // forgotten.
            forgotten = model::FollowSmartDrive(smart_.drives[i][j], records_.status.at(slot),
                                                static_cast<int>(j)) ||
                        forgotten;
        }
    }
    if (forgotten) {
        // The drive now in the bay has its thresholds read with its next data.
        smart_.thresholds_valid = false;
    }
}

void MonitorEngine::RedrawStatus(std::uint8_t result_mask) {
    view_->StatusRefreshed(result_mask);
    // The refresh has been logged (WriteEvents runs first) and drawn: the first pass ends, and
    // any full redraw that new devices asked for.
    EndFirstPass();
}

namespace {

// The upgrade's state as the engine keeps it, around the window's own view: the upgrading flag
// that refreshes, discovery and closing wait on, and the upgrade target of the device choice.
class EngineUpgradeView final : public firmware::UpgradeView {
  public:
    // The engine's upgrading flag gates the window: the window enters only after BeginUpgrade
    // succeeds, and leaves before the flag is cleared.
    EngineUpgradeView(EngineCommands& engine, std::atomic<std::uint32_t>& target,
                      firmware::UpgradeView& window)
        : engine_(engine), target_(target), window_(window) {}

    bool EnterUpgrading() override {
        // Fails when an upgrade is already running; the window is then left as it is, and its own
        // answer does not change the result.
        if (!engine_.BeginUpgrade()) {
            return false;
        }
        (void)window_.EnterUpgrading();
        return true;
    }
    void SetUpgradeTarget(std::uint32_t position) override {
        // The atomic target is stored before the window is told, so the engine's readers see it
        // first.
        target_ = position;
        window_.SetUpgradeTarget(position);
    }
    void LeaveUpgrading() override {
        target_ = device::kNoUpgradeTarget;
        window_.LeaveUpgrading();
        // Cleared last, so whatever waits on the flag resumes only after the target is reset and
        // the window has left.
        engine_.EndUpgrade();
    }
    void ShowProgress(firmware::UpgradeStep step, std::uint32_t maximum) override {
        window_.ShowProgress(step, maximum);
    }
    void StepBegun(firmware::UpgradeStep step) override { window_.StepBegun(step); }
    void SetProgressPosition(std::uint32_t position) override {
        window_.SetProgressPosition(position);
    }
    void HideProgress() override { window_.HideProgress(); }

  private:
    EngineCommands& engine_;
    std::atomic<std::uint32_t>& target_;
    firmware::UpgradeView& window_;
};

}  // namespace

firmware::UpgradeReport MonitorEngine::UpgradeFirmware(const firmware::FirmwareImage& image,
                                                       std::size_t position,
                                                       const std::filesystem::path& backup_file,
                                                       firmware::UpgradeView& view,
                                                       firmware::UpgradeQuestion confirm) {
    const model::DeviceList& list = selection_.published;
    firmware::UpgradeRequest request{
        .image = image,
        .disk = {list.count, static_cast<std::uint32_t>(position), {}},
        .enclosure_type = 0,
        .bridge_type = 0,
        .backup_file = backup_file,
        .cancel = nullptr,
        .confirm = std::move(confirm),
    };
    // An unlisted position leaves the drive empty and both types 0; the request still carries the
    // published count and the position.
    if (position < list.count) {
        request.disk.drive = device::PhysicalDrive(
            static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask));
        request.enclosure_type = records_.runtime[position].firmware_type;
        request.bridge_type = records_.runtime[position].bridge_type;
    }
    // The wrapper lives on this stack frame, so the upgrade runs to its end within this call.
    EngineUpgradeView engine_view(*this, selection_.upgrade_target, view);
    firmware::FirmwareUpgrade upgrade(transport_, flash_, flash_progress_, outside_.messages,
                                      engine_view);
    return upgrade.Run(request);
}

}  // namespace raid::monitor
