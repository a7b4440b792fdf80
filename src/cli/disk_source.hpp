#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/disk_system.hpp"
#include "device/disk_backend.hpp"
#include "device/request_trace.hpp"
#include "platform/clock.hpp"

namespace raid::cli {

// Where raidctl's disks come from: the simulated enclosure (the built-in scenario or a file),
// one real disk by its path, or the trace of an earlier run.
struct DiskSourceOptions {
    bool simulated = false;
    std::string scenario_file;  // empty: the built-in scenario
    std::string device_path;
    std::string trace_file;   // every request traced into this file; empty: no trace
    std::string replay_file;  // answer from this trace; empty: no replay
};

class DiskSource {
  public:
    // Nullptr and a message naming the file or device and the cause when it cannot be used.
    // `clock` must outlive the source; a replay runs on a clock of its own instead.
    static std::unique_ptr<DiskSource> Open(const DiskSourceOptions& options,
                                            platform::Clock& clock, std::string& error);

    device::DiskBackend& backend() { return disks_->backend(); }
    // The clock the command runs on: the one given, or the replay's.
    platform::Clock& clock() { return *clock_; }
    // The disk a single-disk command addresses.
    device::DiskSelector drive() const { return disks_->first_drive(); }
    // "/dev/sdb" or "simulated physical drive 1 (examples/degraded.json)".
    std::string description() const { return disks_->description(); }

    // The trace asked for, or nullptr.
    device::RequestTrace* trace() const { return trace_.get(); }
    // Puts the trace file in place; false when a trace was asked for and writing it failed.
    // A replay that did not use its whole trace throws device::ReplayMismatch here.
    bool FinishTrace() {
        disks_->EndRun();
        return !trace_ || trace_->Finish();
    }

  private:
    DiskSource() = default;

    std::unique_ptr<platform::VirtualClock> replay_clock_;
    platform::Clock* clock_ = nullptr;
    std::unique_ptr<console::DiskSystem> disks_;
    std::unique_ptr<device::RequestTrace> trace_;
};

}  // namespace raid::cli
