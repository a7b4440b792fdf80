#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "device/command_channel.hpp"
#include "device/disk_transport.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"

namespace raid::monitor {

// What the status refresh asks of, and hands on to, the rest of the console.
class RefreshHost {
  public:
    virtual ~RefreshHost() = default;
    // A device-change notice is being waited out, or a discovery runs.
    virtual bool DeviceChangePending() const = 0;
    virtual bool UpgradeRunning() const = 0;
    virtual bool Closing() const = 0;
    // The watch check box of list position 0 ("Device1") or 1 ("Device2").
    virtual bool IsWatched(std::size_t position) const = 0;
    virtual void Unwatch(std::size_t position) = 0;
    // A buzzer setting still waits to be sent (the settings request is pending).
    virtual bool BuzzerSettingPending() const = 0;
    // Progress marks in the status bar.
    virtual void SetStatusPanel(int panel, std::string_view text) = 0;
    // After the reads: the event engine, the status page and the schedule display.
    virtual void WriteEvents(std::uint8_t result_mask) = 0;
    virtual void RedrawStatus(std::uint8_t result_mask) = 0;
    virtual void RefreshScheduleDisplay() = 0;
};

// Brings the status record of every watched enclosure up to date: the controller information
// for enclosures with sensors or a buzzer setting to read back, then drive status, or rebuild
// status while a rebuild runs. A device that fails is left alone at the next refresh and is
// unwatched when its failures pass ten. Each read's outcome is kept in the device's run-time
// state, so readers know which fields of the record are current.
//
// A device's reads hold its disk from the first to the last, so no other console gets in
// between. The refresh does not wait for a disk that another console has open: that device is
// left alone this round, without counting a failure, and tried again at the next refresh.
class StatusRefresh {
  public:
    static constexpr std::uint8_t kMaxFailures = 10;
    static constexpr std::size_t kWatchedPositions = 2;
    // Drive status, rebuild status, drive status again: the most one refresh reads a device.
    static constexpr std::uint32_t kMaxReadPasses = 3;

    struct Services {
        device::DiskTransport& transport;  // the channel's
        device::CommandChannel& channel;
        model::DeviceSelection& selection;
        model::EnclosureRecords& records;
        platform::Clock& clock;
        platform::MessagePump& pump;
        RefreshHost& host;
    };

    explicit StatusRefresh(const Services& services) : s_(services) {}

    void RefreshStatus();

    // Set from start-up until the status is first drawn: refreshes then only mark the watched
    // devices, so the log's start header is written from what discovery filled.
    std::atomic<bool> first_pass{true};
    // Set while a refresh runs.
    std::atomic<bool> in_progress{false};
    std::uint32_t counter() const { return counter_; }

  private:
    enum class Outcome { kDone, kFailed, kAborted, kInUse };
    Outcome RefreshDevice(std::size_t position);
    bool MustAbort() const { return s_.host.UpgradeRunning() || s_.host.Closing(); }
    void Mark(int panel, std::string_view prefix);

    Services s_;
    std::uint32_t counter_ = 0;
    model::Answer answer_{};
};

}  // namespace raid::monitor
