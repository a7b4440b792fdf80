#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/command_channel.hpp"
#include "device/disk_backend.hpp"
#include "device/disk_transport.hpp"
#include "device/storage_inventory.hpp"
#include "discovery/detection_cycle.hpp"
#include "discovery/discovery.hpp"
#include "events/notifier.hpp"
#include "firmware/flash_access.hpp"
#include "model/change_lines.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "monitor/engine_host.hpp"
#include "monitor/request_scheduler.hpp"
#include "monitor/status_refresh.hpp"
#include "pages/status_page.hpp"
#include "platform/message_pump.hpp"
#include "platform/user_messages.hpp"

namespace raid::monitor {

// Receives the result of every status refresh: the event engine and its day log.
class EventWriter {
  public:
    virtual ~EventWriter() = default;
    virtual void WriteEvents(std::uint8_t result_mask) = 0;
};

// What the engine shows: the detection texts, the device slots and the status-bar marks. The
// desktop console draws them; the headless monitor shows the marks only when asked to.
class EngineView : public device::DetectionView {
  public:
    // The status was refreshed (bits: list positions that were read).
    virtual void StatusRefreshed(std::uint8_t result_mask) { (void)result_mask; }
    // A discovery was published: the shown and addressed device are to be chosen again.
    virtual void SelectDevice() {}
    // Enclosures appeared where there were none: the status page is to be shown.
    virtual void ShowStatusPage() {}
};

// A view that keeps the detection text and nothing else.
class QuietEngineView : public EngineView {
  public:
    void SetDetectingText(std::string_view text) override { text_ = text; }
    void SetDetectingVisible(bool visible) override { visible_ = visible; }
    bool DetectingVisible() const override { return visible_; }
    std::string_view DetectingText() const override { return text_; }
    void SetStatusPanel(int, std::string_view) override {}
    void ShowDeviceSlot(int, bool) override {}
    void SetUpgradeEnabled(bool) override {}
    void SetPageImagesEnabled(bool) override {}
    void ShowLogImage() override {}

  private:
    std::string text_ = " ";
    bool visible_ = false;
};

// The monitoring engine: discovery on its worker, the 500 ms detection cycle, the 5-second
// status refresh and the SMART countdown on the owner's timers, the request worker that hands
// requests to the owner thread, and the event engine after every refresh. All of it runs on an
// EngineHost, so the same engine runs under the desktop console, headless, or in virtual time.
class MonitorEngine final : private device::DetectionHost,
                            private RefreshHost,
                            private SchedulerHost,
                            private StatusPageHost {
  public:
    struct Outside {
        device::DiskBackend& disks;
        device::StorageInventory& inventory;
        EngineHost& host;
        EngineView& view;
        platform::UserMessages& messages;
        events::Notifier& notifier;
    };

    explicit MonitorEngine(const Outside& outside);
    ~MonitorEngine() override;

    // The event engine that every refresh reports to; set before Start().
    void set_event_writer(EventWriter* writer) { event_writer_ = writer; }
    // The workers sleep until they have work; while work remains, they take it up at the
    // console's own cadence: a request each 50 ms, mail each 200 ms, a discovery after 100 ms.
    static constexpr std::uint32_t kDetectPauseMs = 100;
    static constexpr std::uint32_t kRequestPauseMs = 50;
    static constexpr std::uint32_t kMailPauseMs = 200;

    // Probe every disk, also those on a bus that no enclosure uses; set before Start().
    void set_probe_all(bool probe_all) { discovery_.set_probe_all(probe_all); }

    // Runs on the owner thread when the mail request byte is not 0; set before Start().
    void set_mail_dispatch(std::function<void()> dispatch) { mail_dispatch_ = std::move(dispatch); }

    // Bit 0 reload the mail settings, bit 1 send the pending notification.
    std::atomic<std::uint8_t> mail_request{0};

    // Counts the drives, asks for the first discovery and starts the timers and workers.
    void Start();
    // Stops cleanly: no new requests, timers off, workers asked to stop, woken and joined.
    void Stop();
    // A device-change notice from the system; on the owner thread.
    void OnDeviceChange();

    // What the status page reads and changes: the watch check boxes (only watched enclosures
    // are refreshed), the first pass, the published volumes.
    StatusPageHost& page_host() { return *this; }
    bool devices_appeared() const { return devices_appeared_; }
    // Set while a firmware upgrade runs: refreshes, discovery and closing wait for it.
    std::atomic<bool>& upgrading_flag() { return upgrading_; }
    // Flash units written or read so far by the running flash operation.
    std::uint32_t flash_progress() const { return flash_progress_; }

    // The console's state, for the event engine and the views.
    const device::DeviceSelection& selection() const { return selection_; }
    const monitor::EnclosureRecords& records() const { return records_; }
    monitor::EnclosureRecords& records() { return records_; }
    monitor::ChangeLines& change_lines() { return change_lines_; }
    std::vector<std::string>& other_part_lines() { return other_part_lines_; }
    RequestScheduler& scheduler() { return scheduler_; }
    StatusRefresh& refresh() { return refresh_; }
    const device::DetectionCycle& cycle() const { return cycle_; }
    bool closing() const { return closing_; }
    std::uint64_t discoveries() const { return discoveries_; }
    // A discovery has ended and published no enclosure.
    bool NothingPublished() const {
        return discoveries_ > 0 && !cycle_.busy() && !cycle_.done() &&
               selection_.published.count == 0;
    }
    // What the published discovery did with each drive; read on the owner thread.
    const std::vector<device::DiskOutcome>& published_disks() const {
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
    void SelectDevice() override { outside_.view.SelectDevice(); }
    bool DevicesAppeared() const override { return devices_appeared_; }
    void ShowStatusPage() override { outside_.view.ShowStatusPage(); }
    void RequestAfterDiscovery() override { scheduler_.flags |= kRequestsAfterDiscovery; }
    void RequestStatusRefresh() override { scheduler_.flags |= kRequestStatusRefresh; }
    void SetRefreshTimersEnabled(bool status_timer, bool smart_timer) override;

    // Refresh host.
    bool DeviceChangePending() const override { return cycle_.countdown() != 0 || cycle_.busy(); }
    bool Closing() const override { return closing_; }
    bool IsWatched(std::size_t position) const override { return watched_.at(position); }
    void Unwatch(std::size_t position) override { watched_.at(position) = false; }
    bool BuzzerSettingPending() const override {
        return (scheduler_.flags.load() & kRequestSettings) != 0;
    }
    void SetStatusPanel(int panel, std::string_view text) override {
        outside_.view.SetStatusPanel(panel, text);
    }
    void WriteEvents(std::uint8_t result_mask) override;
    void RedrawStatus(std::uint8_t result_mask) override;
    void RefreshScheduleDisplay() override {}

    // Status page host.
    void SetWatched(std::size_t position, bool watched) override {
        watched_.at(position) = watched;
    }
    bool FirstPass() const override { return refresh_.first_pass; }
    // A refresh was logged and then drawn: the first pass, and any full redraw new devices
    // asked for, end. Only here, so the event log sees the first pass in every host, also when
    // a window drew the status earlier.
    void EndFirstPass() {
        refresh_.first_pass = false;
        devices_appeared_ = false;
    }
    const std::vector<device::VolumeEntry>& Volumes() const override {
        return discovery_.published_volumes();
    }

    // Scheduler host.
    bool Probing() const override { return selection_.probing; }
    bool RefreshRunning() const override { return refresh_.in_progress; }
    bool SmartPageShown() const override { return false; }
    void SetSmartCountdownText(std::string_view) override {}
    bool SmartThresholdsValid() const override { return false; }
    void RefreshStatus() override { refresh_.RefreshStatus(); }
    void RunSettingsCommand() override {}
    void ReadSmart(std::uint8_t) override {}

    // The detection timer runs only while the cycle has something to tick.
    void KeepDetectionTicks();

    std::uint32_t DetectWorkerStep();
    std::uint32_t RequestWorkerStep();
    std::uint32_t MailWorkerStep();

    Outside outside_;
    device::DiskTransport transport_;
    device::DeviceSelection selection_;
    device::CommandChannel channel_;
    std::atomic<std::uint32_t> flash_progress_{0};
    firmware::FlashAccess flash_;
    monitor::EnclosureRecords records_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> upgrading_{false};
    device::Discovery discovery_;
    device::DetectionCycle cycle_;
    StatusRefresh refresh_;
    RequestScheduler scheduler_;
    monitor::ChangeLines change_lines_;
    std::vector<std::string> other_part_lines_;
    std::array<bool, StatusRefresh::kWatchedPositions> watched_{};
    bool devices_appeared_ = false;
    EventWriter* event_writer_ = nullptr;
    std::function<void()> mail_dispatch_;
    std::atomic<std::uint64_t> discoveries_{0};
    int detection_timer_ = -1;
    int status_timer_ = -1;
    int smart_timer_ = -1;
    bool started_ = false;
};

}  // namespace raid::monitor
