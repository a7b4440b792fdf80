/*
 * Simulates the disks a scenario lists and serves SCSI requests to them: READ(10) returns
 * controller-model or generated sector data, INQUIRY returns the disk's inquiry text, and other
 * opcodes are refused. One mutex guards the disks, open handles, counters and request record.
 * Update, Apply, Open and ExecuteCdb first apply every timeline event now due, so scheduled
 * changes take effect lazily. An open takes a disk exclusively and waits on a condition variable
 * that Close and Apply signal. Each handle remembers the plug generation it was opened in, so an
 * unplug cuts it off for good.
 */
#include "sim/simulated_disks.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "device/open_remedy.hpp"
#include "sim/disk_content.hpp"

namespace raid::sim {
namespace {

constexpr std::size_t kReadLbaByte = 2;    // bytes 2-5, most significant first
constexpr std::size_t kReadCountByte = 8;  // byte 7 is the high byte of the count
constexpr std::size_t kReadCountHighByte = 7;
// The allocation length in this byte caps how many INQUIRY bytes are filled.
constexpr std::size_t kInquiryLengthByte = 4;

}  // namespace

struct SimulatedDisks::Disk {
    std::uint8_t number = 0;
    bool plugged = true;
    std::uint64_t plug_generation = 0;  // advances at every unplug
    Faults faults;
    // Counts READ(10) requests since the faults were last set. The injected failure window is
    // measured against this count.
    std::uint64_t reads_since_faults = 0;
    InquiryText inquiry;
    std::optional<ControllerModel> controller;
    device::DiskBus bus = device::DiskBus::kUnknown;
};

SimulatedDisks::SimulatedDisks(const Scenario& scenario, const platform::Clock& clock)
    : clock_(&clock), origin_ms_(clock.NowMs()), timeline_(scenario.timeline) {
    handles_.reserve(16);
    for (const DiskState& state : scenario.disks) {
        auto disk = std::make_unique<Disk>();
        disk->number = state.number;
        disk->plugged = state.plugged;
        disk->faults = state.faults;
        disk->inquiry = state.inquiry;
        disk->bus = state.ReportedBus();
        if (state.enclosure) {
            // Only disks with an enclosure get a controller model. The others serve generated
            // plain sectors.
            disk->controller.emplace(state.number, *state.enclosure, 0);
        }
        disks_.push_back(std::move(disk));
    }
    // A stable sort keeps events with equal times in scenario order, so the later-listed change to
    // a disk is applied last.
    std::stable_sort(
        timeline_.begin(), timeline_.end(),
        [](const TimelineEvent& a, const TimelineEvent& b) { return a.at_ms < b.at_ms; });
}

SimulatedDisks::~SimulatedDisks() = default;

std::uint64_t SimulatedDisks::Now() const {
    const std::uint64_t now = clock_->NowMs();
    // A clock reading before the origin gives 0 instead of wrapping the unsigned subtraction.
    return now > origin_ms_ ? now - origin_ms_ : 0;
}

// Searches linearly by drive number and returns null for a number the scenario lacks. If two disks
// share a number, the first one listed wins.
SimulatedDisks::Disk* SimulatedDisks::FindDisk(std::uint8_t number) {
    const auto it = std::find_if(disks_.begin(), disks_.end(),
                                 [number](const auto& disk) { return disk->number == number; });
    return it == disks_.end() ? nullptr : it->get();
}

const SimulatedDisks::Disk* SimulatedDisks::FindDisk(std::uint8_t number) const {
    const auto it = std::find_if(disks_.begin(), disks_.end(),
                                 [number](const auto& disk) { return disk->number == number; });
    return it == disks_.end() ? nullptr : it->get();
}

void SimulatedDisks::Update() {
    const std::lock_guard lock(mutex_);
    UpdateLocked();
}

// Requires mutex_ to be held. Applies each due event once, in time order, by advancing
// next_event_, and drops events for unknown disks. It then moves every controller to the current
// time.
void SimulatedDisks::UpdateLocked() {
    const std::uint64_t now = Now();
    while (next_event_ < timeline_.size() && timeline_[next_event_].at_ms <= now) {
        const TimelineEvent& event = timeline_[next_event_++];
        if (Disk* disk = FindDisk(event.disk)) {
            // Passes the event's scheduled time rather than now, so a late update still stamps the
            // change at the time it was due.
            ApplyChange(*disk, event.change, event.at_ms);
        }
    }
    for (const auto& disk : disks_) {
        if (disk->controller) {
            disk->controller->AdvanceTo(now);
        }
    }
}

// Only events that set plugged count, and it does not apply due events. For example, at now 1200
// with a plug event at 1500, the answer is 300. An event already due gives 0.
std::optional<std::uint64_t> SimulatedDisks::MsToNextPlugChange() const {
    const std::lock_guard lock(mutex_);
    const std::uint64_t now = Now();
    for (std::size_t i = next_event_; i < timeline_.size(); ++i) {
        if (timeline_[i].change.plugged) {
            return timeline_[i].at_ms > now ? timeline_[i].at_ms - now : 0;
        }
    }
    return std::nullopt;
}

bool SimulatedDisks::Apply(std::uint8_t number, const DiskChange& change) {
    {
        const std::lock_guard lock(mutex_);
        // Due events are applied first, so a test's change lands after them. Unknown disks, and
        // enclosure changes on disks without a controller, are refused before anything changes.
        UpdateLocked();
        Disk* disk = FindDisk(number);
        if (disk == nullptr || (change.touches_enclosure() && !disk->controller)) {
            return false;
        }
        ApplyChange(*disk, change, Now());
    }
    closed_.notify_all();  // an unplug frees the disk's lock
    return true;
}

bool SimulatedDisks::SetFaults(std::uint8_t disk, const Faults& faults) {
    DiskChange change;
    change.faults = faults;
    return Apply(disk, change);
}

bool SimulatedDisks::SetPlugged(std::uint8_t disk, bool plugged) {
    DiskChange change;
    change.plugged = plugged;
    return Apply(disk, change);
}

void SimulatedDisks::ApplyChange(Disk& disk, const DiskChange& change, std::uint64_t at_ms) {
    // A plug change acts only when it flips the state. A repeated unplug neither bumps the
    // generation nor power-cycles the controller.
    if (change.plugged && *change.plugged != disk.plugged) {
        disk.plugged = *change.plugged;
        if (!disk.plugged) {
            ++disk.plug_generation;  // handles opened before no longer reach the disk
        }
        if (disk.controller) {
            disk.controller->PowerCycle();
        }
    }
    if (change.faults) {
        disk.faults = *change.faults;
        // Setting faults restarts the read count, so fail_reads_from counts from this moment.
        disk.reads_since_faults = 0;
        if (disk.controller) {
            disk.controller->RestartFaultCounts();
        }
    }
    // Enclosure fields reach the controller last, after any power cycle above.
    if (disk.controller && change.touches_enclosure()) {
        disk.controller->Apply(change, at_ms);
    }
}

const ControllerModel* SimulatedDisks::enclosure(std::uint8_t number) const {
    const std::lock_guard lock(mutex_);
    const Disk* disk = FindDisk(number);
    // Null when the disk is unknown or has no enclosure.
    return disk != nullptr && disk->controller ? &*disk->controller : nullptr;
}

const Faults* SimulatedDisks::faults(std::uint8_t number) const {
    const std::lock_guard lock(mutex_);
    const Disk* disk = FindDisk(number);
    // Null for an unknown disk.
    return disk != nullptr ? &disk->faults : nullptr;
}

device::DiskBus SimulatedDisks::bus(std::uint8_t number) const {
    const std::lock_guard lock(mutex_);
    const Disk* disk = FindDisk(number);
    return disk != nullptr ? disk->bus : device::DiskBus::kUnknown;
}

// Unknown disks count as unplugged. The timeline is not advanced here, so callers that need the
// current state call Update first.
bool SimulatedDisks::plugged(std::uint8_t number) const {
    const std::lock_guard lock(mutex_);
    const Disk* disk = FindDisk(number);
    return disk != nullptr && disk->plugged;
}

// Clears only the stored requests. The counters keep their totals.
void SimulatedDisks::ClearRecord() {
    const std::lock_guard lock(mutex_);
    requests_.clear();
}

// Recording only decides whether requests are stored. Record updates the counters either way.
void SimulatedDisks::set_recording(bool on) {
    const std::lock_guard lock(mutex_);
    recording_ = on;
}

bool SimulatedDisks::recording() const {
    const std::lock_guard lock(mutex_);
    return recording_;
}

std::uint64_t SimulatedDisks::request_count() const {
    const std::lock_guard lock(mutex_);
    return request_count_;
}

std::uint64_t SimulatedDisks::opcode_count(std::uint8_t opcode) const {
    const std::lock_guard lock(mutex_);
    return opcode_counts_[opcode];
}

std::size_t SimulatedDisks::open_handles() const {
    const std::lock_guard lock(mutex_);
    return handles_.size();
}

// Requires mutex_ to be held. Only handles from the disk's current plug generation hold it, so
// handles opened before an unplug never block a new open.
bool SimulatedDisks::Locked(const Disk& disk) const {
    return std::any_of(handles_.begin(), handles_.end(), [&disk](const auto& open) {
        return open.second.disk == disk.number &&
               open.second.plug_generation == disk.plug_generation;
    });
}

// Counts requests with any other opcode, including those sent on unknown handles, since Record
// counts every request.
std::uint64_t SimulatedDisks::foreign_opcode_count() const {
    const std::lock_guard lock(mutex_);
    return request_count_ - opcode_counts_[device::kOpcodeRead10] -
           opcode_counts_[device::kOpcodeInquiry];
}

device::OpenResult SimulatedDisks::Open(device::DiskSelector selector,
                                        std::chrono::milliseconds lock_wait) {
    // The wait is bounded as a whole: one deadline covers every wakeup in the loop.
    const auto deadline = std::chrono::steady_clock::now() + lock_wait;
    // The name is made only for a refusal: a successful open allocates nothing.
    const auto name = [selector] { return device::DescribeSelector(selector); };
    std::unique_lock lock(mutex_);
    // The disk may change while the open waits for its lock (unplugged, its faults replaced):
    // it is looked at again after every wait.
    for (;;) {
        UpdateLocked();
        // A volume selector is always refused. The disk-level checks below run again after each
        // wait.
        if (selector.is_volume()) {
            return {device::kInvalidDisk,
                    name() +
                        " cannot be opened: the simulated disks are reached by physical drive "
                        "number only"};
        }
        Disk* disk = FindDisk(selector.value);
        if (disk == nullptr) {
            return {device::kInvalidDisk, name() + " cannot be opened: no such simulated disk"};
        }
        if (!disk->plugged) {
            return {device::kInvalidDisk, name() + " cannot be opened: the disk is unplugged",
                    std::make_error_code(std::errc::no_such_device)};
        }
        if (disk->faults.open_fails) {
            return {device::kInvalidDisk, name() + " cannot be opened: injected open failure",
                    std::make_error_code(std::errc::io_error)};
        }
        if (!Locked(*disk)) {
            const device::DiskHandle handle = next_handle_++;
            handles_.push_back({handle, OpenHandle{disk->number, disk->plug_generation}});
            return {handle, ""};
        }
        // On timeout the lock is tested once more, so a close that lands right at the deadline
        // still lets the loop open the disk. Any other wakeup loops back and rechecks the plug and
        // fault state.
        if (closed_.wait_until(lock, deadline) == std::cv_status::timeout && Locked(*disk)) {
            return {device::kInvalidDisk, device::DescribeDiskInUse(name()),
                    std::make_error_code(device::kDiskInUse)};
        }
    }
}

void SimulatedDisks::Close(device::DiskHandle handle) {
    {
        const std::lock_guard lock(mutex_);
        // An unknown handle removes nothing. Waiters are woken after the lock is released so they
        // can take mutex_ at once.
        std::erase_if(handles_, [handle](const auto& open) { return open.first == handle; });
    }
    closed_.notify_all();
}

std::optional<device::DiskError> SimulatedDisks::Execute(device::DiskHandle handle,
                                                         const device::ScsiRequest& request,
                                                         std::span<std::uint8_t> data) {
    return ExecuteCdb(handle, request.cdb(), request.transfer_length(), data);
}

std::optional<device::DiskError> SimulatedDisks::ExecuteCdb(device::DiskHandle handle,
                                                            const device::Cdb& cdb,
                                                            std::uint32_t transfer_length,
                                                            std::span<std::uint8_t> data) {
    const std::lock_guard lock(mutex_);
    UpdateLocked();
    // Every request is counted and recorded, even on an unknown or cut-off handle. The disk number
    // is recorded only when the handle exists.
    const auto it = std::find_if(handles_.begin(), handles_.end(),
                                 [handle](const auto& open) { return open.first == handle; });
    if (it == handles_.end()) {
        Record(cdb, transfer_length, false, std::nullopt, handle);
        return device::DiskError("no such open simulated disk",
                                 std::make_error_code(std::errc::bad_file_descriptor));
    }
    Disk* disk = FindDisk(it->second.disk);
    // A handle opened before an unplug stays unreachable after a replug, because the generation
    // has moved on.
    const bool reachable = disk->plugged && disk->plug_generation == it->second.plug_generation;
    std::optional<device::DiskError> error =
        reachable ? Serve(*disk, cdb, transfer_length, data, Now())
                  : device::DiskError("the simulated disk was unplugged",
                                      std::make_error_code(std::errc::no_such_device));
    Record(cdb, transfer_length, !error, disk->number, handle);
    return error;
}

std::optional<device::DiskError> SimulatedDisks::Serve(Disk& disk, const device::Cdb& cdb,
                                                       std::uint32_t transfer_length,
                                                       std::span<std::uint8_t> data,
                                                       std::uint64_t now_ms) {
    // A larger buffer is accepted, but only its first transfer_length bytes are answered.
    if (data.size() < transfer_length) {
        return device::DiskError("the buffer cannot hold the answer");
    }
    const auto answer = data.first(transfer_length);
    switch (cdb[0]) {
        case device::kOpcodeRead10: {
            const std::uint32_t lba = static_cast<std::uint32_t>(cdb[kReadLbaByte]) << 24 |
                                      static_cast<std::uint32_t>(cdb[kReadLbaByte + 1]) << 16 |
                                      static_cast<std::uint32_t>(cdb[kReadLbaByte + 2]) << 8 |
                                      cdb[kReadLbaByte + 3];
            const std::uint32_t count =
                static_cast<std::uint32_t>(cdb[kReadCountHighByte]) << 8 | cdb[kReadCountByte];
            // A count that disagrees with the transfer length is rejected before the read counts
            // toward injected faults.
            if (std::uint64_t{count} * wire::kSectorSize != transfer_length) {
                return device::DiskError("the sector count and the transfer length disagree",
                                         std::make_error_code(std::errc::invalid_argument));
            }
            // Reads are numbered from 1. With fail_reads_from 3 and fail_reads_count 2, reads 3
            // and 4 fail and read 5 succeeds. A fail_reads_from of 0 turns failures off.
            const std::uint64_t read_number = ++disk.reads_since_faults;
            const Faults& faults = disk.faults;
            if (faults.fail_reads_from != 0 && read_number >= faults.fail_reads_from &&
                read_number - faults.fail_reads_from < faults.fail_reads_count) {
                return device::DiskError("injected read failure",
                                         std::make_error_code(std::errc::io_error));
            }
            // A controller receives the whole range along with the faults. Otherwise each sector
            // is generated from the disk number and its own LBA.
            if (disk.controller) {
                disk.controller->Read(lba, answer, now_ms, faults);
            } else {
                for (std::uint32_t i = 0; i < count; ++i) {
                    FillPlainSector(disk.number, lba + i,
                                    answer.subspan(i * wire::kSectorSize, wire::kSectorSize));
                }
            }
            return std::nullopt;
        }
        case device::kOpcodeInquiry: {
            // The answer is cut to the allocation length of the CDB.
            const std::size_t length =
                std::min<std::size_t>(answer.size(), cdb[kInquiryLengthByte]);
            // The whole answer is zeroed first, so bytes past the allocation length read as 0.
            std::fill(answer.begin(), answer.end(), std::uint8_t{0});
            FillInquiryData(disk.inquiry, answer.first(length));
            return std::nullopt;
        }
        default:
            // A disk refuses what it does not know with a check condition.
            return device::DiskError(fmt::format("opcode 0x{:02X} is refused", cdb[0]), {}, 0x02);
    }
}

void SimulatedDisks::Record(const device::Cdb& cdb, std::uint32_t transfer_length, bool ok,
                            std::optional<std::uint8_t> disk, device::DiskHandle handle) {
    // Counters grow on every request. A stored record is stamped with the raw clock reading, not
    // the time since construction.
    ++request_count_;
    ++opcode_counts_[cdb[0]];
    if (recording_) {
        requests_.push_back(RequestRecord{cdb, transfer_length, clock_->NowMs(), ok, disk, handle});
    }
}

}  // namespace raid::sim
