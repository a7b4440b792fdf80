#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "device/disk_backend.hpp"
#include "device/storage_inventory.hpp"
#include "device/trace_reader.hpp"
#include "platform/clock.hpp"

namespace raid::device {

// A run asked for something other than what its trace holds next. The message names the trace
// file, the step's sequence number, what the trace expected and what the run asked for.
class ReplayMismatch : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The run asked for more than its trace holds: it went on past the end of the recording. A
// command that ends on its own has gone another way; a monitor has reached the moment its
// recording was stopped.
class ReplayEnded : public ReplayMismatch {
  public:
    using ReplayMismatch::ReplayMismatch;
};

// Disks and inventory that answer from a recorded trace and from nothing else: the opens and
// requests of a run must come in the order the trace holds them, and each gets the recorded
// answer. Time is the trace's: each step moves `clock` on to the moment it was recorded, so
// the run's waits see what they saw then, without waiting.
//
// The first open or request that differs from the trace throws ReplayMismatch: a run that
// goes another way than the recorded one cannot be reproduced from it.
class ReplayDisks final : public DiskBackend, public StorageInventory {
  public:
    ReplayDisks(Trace trace, std::string file_name, platform::VirtualClock& clock)
        : trace_(std::move(trace)), file_name_(std::move(file_name)), clock_(clock) {}

    OpenResult Open(DiskSelector selector,
                    std::chrono::milliseconds lock_wait = kDiskLockWait) override;
    [[nodiscard]] std::optional<DiskError> Execute(DiskHandle handle, const ScsiRequest& request,
                                                   std::span<std::uint8_t> data) override;
    void Close(DiskHandle) override {}

    std::uint32_t LogicalDriveMask() override;
    std::uint8_t DriveType(char letter) override;
    VolumeQuery QueryVolume(char letter) override;
    std::string VolumeName(char letter) override;
    std::optional<PhysicalDiskInfo> PhysicalDisk(std::uint8_t number) override;

    // Whether the system tells of a device change now: true, once, when the trace's next step
    // is a change recorded at most `lead_ms` after the clock's time (a run looks for changes
    // now and then, never exactly when the recording did), which then moves the clock to it.
    bool TakeChange(std::uint64_t lead_ms);

    // The run has ended: throws ReplayMismatch when the trace holds more steps,
    // since a run that stops short of its recording went another way.
    void EndRun() const;

    const TraceFacts& facts() const { return trace_.facts; }
    // How many steps (opens, requests, device changes) of the trace the run has used.
    std::size_t used() const { return next_; }
    // The run has used every step of the trace.
    bool used_up() const { return next_ >= trace_.steps.size(); }
    // When the next step was recorded; nothing once the trace is used up.
    std::optional<std::uint64_t> next_step_ms() const;

  private:
    // The next step, checked to be of kind T; throws ReplayMismatch naming `asked` otherwise.
    template <typename T>
    const T& Next(const std::string& asked);
    [[noreturn]] void Mismatch(const std::string& expected, std::uint64_t seq,
                               const std::string& asked) const;
    std::string MismatchText(const std::string& expected, std::uint64_t seq,
                             const std::string& asked) const;
    void MoveClockTo(std::uint64_t t_ms);

    Trace trace_;
    std::string file_name_;
    platform::VirtualClock& clock_;
    std::size_t next_ = 0;
    DiskHandle next_handle_ = 1;
};

}  // namespace raid::device
