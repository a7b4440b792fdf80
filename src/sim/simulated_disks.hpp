#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "device/disk_backend.hpp"
#include "device/disk_selector.hpp"
#include "device/scsi_request.hpp"
#include "platform/clock.hpp"
#include "sim/controller_model.hpp"
#include "sim/faults.hpp"
#include "sim/scenario.hpp"

namespace raid::sim {

// One request as the simulated disks received it.
struct RequestRecord {
    device::Cdb cdb{};
    std::uint32_t transfer_length = 0;
    std::uint64_t time_ms = 0;         // the clock's time when the request arrived
    bool ok = false;                   // whether Execute completed the request
    std::optional<std::uint8_t> disk;  // physical drive number; unset for an unknown handle
    device::DiskHandle handle = device::kInvalidDisk;  // the open it came through
};

// The disks of a scenario behind the disk backend interface: plain disks and enclosures by
// physical drive number 0-9. Requests are decoded from their CDB bytes: READ(10) and INQUIRY
// are served, every other opcode is refused. Every request is counted by opcode; the full
// record of requests is kept only while recording is on (off at first: a long run would keep
// every request for ever), for a test or trace that reads it. The scenario's timeline is applied
// lazily: each Open and Execute first applies the changes whose time has come, times counted from
// the clock's reading when the disks were made.
//
// Like a real disk, each open takes the disk's lock until it is closed: a second open of a disk
// that is open waits for the close, in real time, at most as long as its caller allows. A handle
// left over from before an unplug keeps nothing locked. The disks may be used from several
// threads at once: every call is served under one mutex. The references handed out (request
// record, controller, faults) are for reading once the threads are done.
class SimulatedDisks final : public device::DiskBackend {
  public:
    SimulatedDisks(const Scenario& scenario, const platform::Clock& clock);
    ~SimulatedDisks() override;
    SimulatedDisks(const SimulatedDisks&) = delete;
    SimulatedDisks& operator=(const SimulatedDisks&) = delete;

    device::OpenResult Open(device::DiskSelector selector,
                            std::chrono::milliseconds lock_wait = device::kDiskLockWait) override;
    std::optional<device::DiskError> Execute(device::DiskHandle handle,
                                             const device::ScsiRequest& request,
                                             std::span<std::uint8_t> data) override;
    void Close(device::DiskHandle handle) override;

    // Execute for any CDB, also ones that ScsiRequest cannot build.
    std::optional<device::DiskError> ExecuteCdb(device::DiskHandle handle, const device::Cdb& cdb,
                                                std::uint32_t transfer_length,
                                                std::span<std::uint8_t> data);

    // Applies the timeline up to the clock's present time without a request.
    void Update();
    // Milliseconds of the disks' clock until the timeline next plugs or unplugs a disk; nothing
    // when it never does again.
    std::optional<std::uint64_t> MsToNextPlugChange() const;
    // Changes a disk at once, as a timeline event would. False when there is no such disk or
    // the change needs an enclosure and the disk is plain.
    bool Apply(std::uint8_t disk, const DiskChange& change);
    bool SetFaults(std::uint8_t disk, const Faults& faults);
    bool SetPlugged(std::uint8_t disk, bool plugged);

    // The controller of an enclosure disk; nullptr for a plain or unknown disk.
    const ControllerModel* enclosure(std::uint8_t disk) const;
    const Faults* faults(std::uint8_t disk) const;
    bool plugged(std::uint8_t disk) const;
    // The bus the disk is reported on; unknown for an unknown disk.
    device::DiskBus bus(std::uint8_t disk) const;

    // The request record, in arrival order, of the requests that came while recording was on.
    const std::vector<RequestRecord>& requests() const { return requests_; }
    void ClearRecord();
    // On: every request is also recorded. Off (at first): requests are only counted.
    void set_recording(bool on);
    bool recording() const;
    std::uint64_t request_count() const;
    std::uint64_t opcode_count(std::uint8_t opcode) const;
    // How many opcodes other than READ(10) and INQUIRY were ever seen.
    std::uint64_t foreign_opcode_count() const;
    // Disks opened and not yet closed.
    std::size_t open_handles() const;

  private:
    struct Disk;
    struct OpenHandle {
        std::uint8_t disk = 0;
        std::uint64_t plug_generation = 0;
    };

    std::uint64_t Now() const;
    void UpdateLocked();
    // Whether an open handle of the disk holds its lock.
    bool Locked(const Disk& disk) const;
    Disk* FindDisk(std::uint8_t number);
    const Disk* FindDisk(std::uint8_t number) const;
    void ApplyChange(Disk& disk, const DiskChange& change, std::uint64_t at_ms);
    std::optional<device::DiskError> Serve(Disk& disk, const device::Cdb& cdb,
                                           std::uint32_t transfer_length,
                                           std::span<std::uint8_t> data, std::uint64_t now_ms);
    void Record(const device::Cdb& cdb, std::uint32_t transfer_length, bool ok,
                std::optional<std::uint8_t> disk, device::DiskHandle handle);

    mutable std::mutex mutex_;
    std::condition_variable closed_;
    const platform::Clock* clock_;
    std::uint64_t origin_ms_;
    std::vector<std::unique_ptr<Disk>> disks_;
    std::vector<TimelineEvent> timeline_;
    std::size_t next_event_ = 0;
    // Few disks are open at once; the capacity reserved up front keeps opens allocation-free.
    std::vector<std::pair<device::DiskHandle, OpenHandle>> handles_;
    device::DiskHandle next_handle_ = 1;
    std::vector<RequestRecord> requests_;
    bool recording_ = false;
    std::uint64_t request_count_ = 0;
    std::array<std::uint64_t, 256> opcode_counts_{};
};

}  // namespace raid::sim
