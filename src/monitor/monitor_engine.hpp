#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/command_channel.hpp"
#include "device/disk_backend.hpp"
#include "device/disk_transport.hpp"
#include "device/storage_inventory.hpp"
#include "discovery/detection_cycle.hpp"
#include "discovery/discovery.hpp"
#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "events/notifier.hpp"
#include "firmware/flash_access.hpp"
#include "model/change_lines.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "model/enclosure_settings.hpp"
#include "model/smart_records.hpp"
#include "monitor/engine_commands.hpp"
#include "monitor/engine_host.hpp"
#include "monitor/engine_view.hpp"
#include "monitor/request_scheduler.hpp"
#include "monitor/settings_executor.hpp"
#include "monitor/smart_read.hpp"
#include "monitor/status_refresh.hpp"
#include "platform/message_pump.hpp"
#include "platform/user_messages.hpp"
#include "platform/wall_clock.hpp"

namespace raid::monitor {

// The monitoring engine: discovery on its worker, the 500 ms detection cycle, the 5-second
// status refresh and the SMART countdown on the owner's timers, the request worker that hands
// requests to the owner thread, and the event engine with its day log after every refresh. All
// of it runs on an EngineHost, so the same engine runs under the desktop console, headless, or
// in virtual time. Windows read its state and change it only through EngineState and
// EngineCommands.
class MonitorEngine final : public EngineState,
                            public EngineCommands,
                            private discovery::DetectionHost,
                            private RefreshHost,
                            private SchedulerHost {
  public:
    // Where the day log goes.
    struct DayLog {
        events::DayLogStore& store;
        const platform::WallClock& clock;  // dates the lines and names the files
        std::string title;                 // the program title, as on the main window
        // Told, once per spell of failures, of a day log that cannot be read or written.
        std::function<void(std::string)> report_problem;
        // What was alerted before, across restarts; none: every start alerts what it finds.
        events::AlertMemory* memory = nullptr;
        // How often a lasting danger is reminded of, in seconds; 0: never.
        std::int64_t remind_seconds = events::AlertMemory::kDefaultRemindSeconds;
    };
    struct Outside {
        device::DiskBackend& disks;
        device::StorageInventory& inventory;
        EngineHost& host;
        platform::UserMessages& messages;
        events::Notifier& notifier;
        DayLog day_log;
    };

    explicit MonitorEngine(Outside outside);
    ~MonitorEngine() override;

    // The view the engine shows on: a window takes its place before Start() and gives it back
    // (nullptr) when it closes; without one the engine shows nothing.
    void set_view(EngineView* view);
    // The workers sleep until they have work; while work remains, they take it up at the
    // console's own cadence: a request each 50 ms, mail each 200 ms, a discovery after 100 ms.
    static constexpr std::uint32_t kDetectPauseMs = 100;
    static constexpr std::uint32_t kRequestPauseMs = 50;
    static constexpr std::uint32_t kMailPauseMs = 200;

    // Probe every disk, also those on a bus that no enclosure uses; set before Start().
    void set_probe_all(bool probe_all) { discovery_.set_probe_all(probe_all); }
    // Writes every open and request of the engine into `trace`; set before Start().
    void set_trace(device::RequestTrace* trace) { transport_.set_trace(trace); }

    // Runs on the owner thread with the mail request bits taken; set before Start(). A request
    // made while it runs (a notification composed during a send) is served at the next step.
    void set_mail_dispatch(std::function<void(std::uint8_t request)> dispatch) {
        mail_dispatch_ = std::move(dispatch);
    }

    // Asks the mail worker to run: bit 0 reload the mail settings, bit 1 send the pending
    // notification.
    void RequestMail(std::uint8_t bits) { mail_request_.fetch_or(bits); }

    // Counts the drives, asks for the first discovery and starts the timers and workers.
    void Start();
    // Stops cleanly: no new requests, timers off, workers asked to stop, woken and joined.
    void Stop();
    // A device-change notice from the system; on the owner thread.
    void OnDeviceChange();

    // What windows read, and the few changes they make.
    const EngineState& state() const { return *this; }
    EngineCommands& commands() { return *this; }
    const model::DeviceSelection& selection() const override { return selection_; }
    const model::EnclosureRecords& records() const override { return records_; }
    bool IsWatched(std::size_t position) const override { return watched_.at(position); }
    bool FirstPass() const override { return refresh_.first_pass; }
    const std::vector<discovery::VolumeEntry>& Volumes() const override {
        return discovery_.published_volumes();
    }
    bool Upgrading() const override { return upgrading_; }
    const std::vector<discovery::DiskOutcome>& PublishedDisks() const override {
        return discovery_.published_disks();
    }
    void ShowDevice(std::size_t position) override;
    void AddressDevice(std::size_t position) override;
    void SetWatched(std::size_t position, bool watched) override {
        watched_.at(position) = watched;
    }
    void ResetFailureCount(std::size_t position) override {
        records_.runtime.at(position).failure_counter = 0;
    }
    bool BeginUpgrade() override {
        SettleSmartTimer();
        return !upgrading_.exchange(true);
    }
    void EndUpgrade() override { upgrading_ = false; }
    firmware::UpgradeReport UpgradeFirmware(const firmware::FirmwareImage& image,
                                            std::size_t position,
                                            const std::filesystem::path& backup_file,
                                            firmware::UpgradeView& view,
                                            firmware::UpgradeQuestion confirm) override;

    void SetBuzzerMute(bool mute) override;

    // The Set button of the backup period: sends `wanted` (an off, preset or user-period
    // command) through the request worker, then has the status refreshed and checks that the
    // enclosure took the new period. Waits in 30 ms steps, without blocking the owner thread;
    // the outcome is shown in a "Setting" message and kept in last_set().
    enum class SetStart { kStarted, kAlreadyRunning, kNothingToChange };
    SetStart SetBackupPeriod(const model::SettingsCommand& wanted);
    static constexpr std::uint32_t kSetWaitStepMs = 30;
    static constexpr unsigned kSetWaitAttempts = 51;
    // Set error codes: the settings request was not served, the refresh did not complete, the
    // enclosure reads back another period. A command the controller refused gives its result.
    static constexpr std::uint8_t kSetNotServed = 0x01;
    static constexpr std::uint8_t kSetNotRefreshed = 0x02;
    static constexpr std::uint8_t kSetNotTaken = 0x03;
    struct SetReport {
        std::uint8_t error = 0;  // 0: the enclosure has the new period
        std::string cause;       // a refused command: why, in words
    };
    bool SetRunning() const { return set_.running; }
    const std::optional<SetReport>& last_set() const { return last_set_; }
    // The command the next settings request sends (code 0: none).
    const model::SettingsCommand& pending_settings() const { return pending_settings_; }
    const model::ScheduleFacts& ScheduleFactsOf(std::size_t position) const override {
        return schedule_facts_.at(position);
    }

    // The event engine and its day log.
    const events::EventEngine& events() const { return events_; }
    // The requests waiting for the request worker (RequestFlags bits).
    std::uint8_t pending_requests() const { return scheduler_.flags; }
    // A status refresh runs.
    bool refresh_running() const { return refresh_.in_progress; }
    bool devices_appeared() const { return devices_appeared_; }
    // Flash units written or read so far by the running flash operation.
    std::uint32_t flash_progress() const { return flash_progress_; }
    const discovery::DetectionCycle& cycle() const { return cycle_; }
    // The drives' SMART data as last read, and how the last read of each kind went.
    const model::SmartRecords& Smart() const override { return smart_; }
    const SmartReadReport& last_smart_data_read() const { return smart_data_report_; }
    const SmartReadReport& last_smart_thresholds_read() const { return smart_thresholds_report_; }
    bool closing() const { return closing_; }
    std::uint64_t discoveries() const { return discoveries_; }
    // A discovery has ended and published no enclosure.
    bool NothingPublished() const {
        return discoveries_ > 0 && !cycle_.busy() && !cycle_.done() &&
               selection_.published.count == 0;
    }
    // What the published discovery did with each drive; read on the owner thread.
    const std::vector<discovery::DiskOutcome>& published_disks() const {
        return discovery_.published_disks();
    }

  private:
    // Detection host.
    std::size_t CountDriveLetters() override { return discovery_.EnumerateDriveLetters(); }
    std::size_t CountPhysicalDrives() override { return discovery_.CountPhysicalDrives(); }
    bool StatusRefreshRunning() const override { return refresh_.in_progress; }
    bool UpgradeRunning() const override { return upgrading_; }
    void CompareDeviceLists() override;
    void PublishDiscovery() override;
    void SelectDevice() override { view_->SelectDevice(); }
    bool DevicesAppeared() const override { return devices_appeared_; }
    void ShowStatusPage() override { view_->ShowStatusPage(); }
    void RequestAfterDiscovery() override {
        SettleSmartTimer();
        scheduler_.flags |= model::kRequestsAfterDiscovery;
    }
    void RequestStatusRefresh() override { scheduler_.flags |= model::kRequestStatusRefresh; }
    void SetRefreshTimersEnabled(bool status_timer, bool smart_timer) override;

    // Refresh host.
    bool DeviceChangePending() const override { return cycle_.countdown() != 0 || cycle_.busy(); }
    bool Closing() const override { return closing_; }
    void Unwatch(std::size_t position) override { watched_.at(position) = false; }
    bool BuzzerSettingPending() const override {
        return (scheduler_.flags.load() & model::kRequestSettings) != 0;
    }
    void SetStatusPanel(int panel, std::string_view text) override {
        view_->SetTracePanel(panel, text);  // the refresh's progress marks
    }
    void WriteEvents(std::uint8_t result_mask) override;
    // Forgets the SMART verdicts of drives that left, went out of service or were replaced.
    void FollowSmartDrives(std::uint8_t result_mask);
    void RedrawStatus(std::uint8_t result_mask) override;
    void RefreshScheduleDisplay() override { view_->RefreshScheduleDisplay(); }

    // A refresh was logged and then drawn: the first pass, and any full redraw new devices
    // asked for, end. Only here, so the event log sees the first pass in every host, also when
    // a window drew the status earlier.
    void EndFirstPass() {
        refresh_.first_pass = false;
        devices_appeared_ = false;
    }
    // Scheduler host.
    bool Probing() const override { return selection_.probing; }
    bool RefreshRunning() const override { return refresh_.in_progress; }
    bool SmartPageShown() const override { return view_->SmartPageShown(); }
    bool HasSmartPage() const override { return view_->HasSmartPage(); }
    void SetSmartCountdownText(std::string_view text) override {
        view_->SetSmartCountdownText(text);
    }
    bool SmartThresholdsValid() const override { return smart_.thresholds_valid; }
    void RefreshStatus() override { refresh_.RefreshStatus(); }
    void RunSettingsCommand() override;
    void ReadSmart(std::uint8_t feature) override;

    // One 30 ms step of the Set operation's waits.
    void SetWaitTick();
    void FinishSet(std::uint8_t error, std::string cause = {});

    // The detection timer runs only while the cycle has something to tick.
    void KeepDetectionTicks();

    // The SMART timer sleeps through the ticks that would only count down, where the host can
    // rearm it, and takes them all at the tick that raises the read. Whatever may change what a
    // tick does (a device change, a discovery's end, an upgrade, another view) first settles it:
    // the ticks slept through so far are taken, and it ticks each second again, in step.
    void SmartTimerTick();
    void SettleSmartTimer();
    struct SmartSleep {
        bool active = false;
        std::uint64_t since_ms = 0;  // the tick it fell asleep after
        std::uint32_t ticks = 0;     // the ticks its next tick stands for
    };
    SmartSleep smart_sleep_;

    std::uint32_t DetectWorkerStep();
    std::uint32_t RequestWorkerStep();
    std::uint32_t MailWorkerStep();

    Outside outside_;
    QuietEngineView quiet_view_;
    EngineView* view_ = &quiet_view_;
    device::DiskTransport transport_;
    model::DeviceSelection selection_;
    device::CommandChannel channel_;
    std::atomic<std::uint32_t> flash_progress_{0};
    firmware::FlashAccess flash_;
    model::EnclosureRecords records_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> upgrading_{false};
    discovery::Discovery discovery_;
    discovery::DetectionCycle cycle_;
    StatusRefresh refresh_;
    RequestScheduler scheduler_;
    model::ChangeLines change_lines_;
    std::vector<std::string> other_part_lines_;
    std::array<bool, StatusRefresh::kWatchedPositions> watched_{};
    bool devices_appeared_ = false;
    events::EventEngine events_;
    std::function<void(std::uint8_t request)> mail_dispatch_;
    // Bit 0 reload the mail settings, bit 1 send the pending notification.
    std::atomic<std::uint8_t> mail_request_{0};
    std::atomic<std::uint64_t> discoveries_{0};
    int detection_timer_ = -1;
    int status_timer_ = -1;
    int smart_timer_ = -1;
    int set_timer_ = -1;
    // The settings command the next settings request sends, and how the last one went.
    model::SettingsCommand pending_settings_;
    std::optional<SettingsSent> settings_sent_;
    std::array<model::ScheduleFacts, model::kPositions> schedule_facts_{};
    // The running Set operation: waiting for the settings request (phase 1), then for the
    // status refresh (phase 2).
    struct SetOperation {
        bool running = false;
        int phase = 0;
        unsigned attempts = 0;
        std::size_t position = 0;
        std::uint8_t period = 0;
    };
    SetOperation set_;
    std::optional<SetReport> last_set_;
    bool started_ = false;
    model::SmartRecords smart_;
    SmartRead smart_read_{{channel_, selection_, records_, smart_}};
    SmartReadReport smart_data_report_;
    SmartReadReport smart_thresholds_report_;
};

}  // namespace raid::monitor
