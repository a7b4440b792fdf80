#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cli/console_messages.hpp"
#include "console/disk_system.hpp"
#include "console/traced_disk_system.hpp"
#include "device/command_channel.hpp"
#include "device/request_trace.hpp"
#include "discovery/discovery.hpp"
#include "firmware/flash_access.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"

namespace raid::cli {

// Where the disks of a multi-disk command come from: simulated scenario files (each one
// enclosure on the next drive number; none: the built-in scenario), the trace of an earlier
// run, or this system's disks.
struct SessionOptions {
    bool simulated = false;
    std::vector<std::string> scenario_files;
    std::string trace_file;
    std::string replay_file;  // answer from this trace; empty: no replay
    // The simulated enclosure's waits run in virtual time: instant, for tests and timing.
    bool no_wait = false;
    // Probe every disk, also those on a bus that no enclosure uses.
    bool probe_all = false;
};

// One discovery over all disks, as the console runs it at start-up, for the commands that
// report on every enclosure found.
class DiscoverySession {
  public:
    // Nullptr and a message (naming the file or device and the cause) when the disks or the
    // trace file cannot be used.
    static std::unique_ptr<DiscoverySession> Open(const SessionOptions& options,
                                                  std::string& error);
    ~DiscoverySession();

    // Runs discovery and publishes it; returns the enclosures found.
    std::size_t Discover();

    const model::DeviceSelection& selection() const { return selection_; }
    const model::EnclosureRecords& records() const { return records_; }
    const discovery::DiscoveryPass& pass() const { return discovery_->pass(); }
    // What the last discovery did with each drive.
    const std::vector<discovery::DiskOutcome>& disks() const {
        return discovery_->published_disks();
    }
    // Opens the disk at `path` and closes it again: what a disk that discovery did not list
    // says when it is opened.
    device::OpenResult TryOpen(const std::string& path) { return active_disks_->TryOpen(path); }
    device::StorageInventory& inventory() { return active_disks_->inventory(); }
    // For a command that talks to a found enclosure after discovery: the session's door to the
    // disks and its clock.
    device::DiskTransport& transport() { return *transport_; }
    platform::Clock& clock() { return *clock_; }
    // Puts the trace file in place; false when a trace was asked for and writing it failed.
    // A replay that did not use its whole trace throws device::ReplayMismatch here.
    bool FinishTrace() {
        disks_->EndRun();
        return !trace_ || trace_->Finish();
    }

  private:
    DiscoverySession() = default;
    void Wire(bool probe_all);

    // The simulated enclosure's waits pass in virtual time with --no-wait; a replay's always.
    std::unique_ptr<platform::Clock> clock_;
    std::unique_ptr<console::DiskSystem> disks_;
    std::unique_ptr<device::RequestTrace> trace_;
    // The disks, what they tell traced when a trace is written.
    std::unique_ptr<console::TracedDiskSystem> traced_disks_;
    console::DiskSystem* active_disks_ = nullptr;
    std::unique_ptr<device::DiskTransport> transport_;
    platform::NoMessagePump pump_;
    model::DeviceSelection selection_;
    std::unique_ptr<device::CommandChannel> channel_;
    ConsoleMessages messages_;
    std::atomic<std::uint32_t> flash_progress_{0};
    std::unique_ptr<firmware::FlashAccess> flash_;
    model::EnclosureRecords records_;
    std::atomic<bool> closing_{false};
    std::unique_ptr<discovery::Discovery> discovery_;
};

}  // namespace raid::cli
