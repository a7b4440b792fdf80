/*
 * Turns each disk request, disk open, device-change notice and inventory answer into one flat JSON
 * object and appends it as a line, either to an owned platform::FileOutput or to a caller's
 * stream. Every Record call takes the mutex, starts its object with Step (timed lines) or Fact
 * (untimed lines), serialises it with Dump and passes it to WriteLine, which numbers it from the
 * shared seq_ counter. Write failures never throw: Failed keeps the first cause and clears
 * healthy_, and Finish reports that state after committing or flushing.
 */
#include "device/request_trace.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "device/trace_format.hpp"

namespace raid::device {

namespace {

namespace tf = trace_format;
using Line = nlohmann::ordered_json;

std::string TraceError(const std::string& path, const std::string& cause) {
    return fmt::format("cannot write the trace file {}: {}", path, cause);
}

// Each byte becomes two lowercase hex digits with no separator, so the bytes 0x28 0x00 give "2800"
// and a 10-byte CDB gives the 20 digits the reader expects.
std::string Hex(std::span<const std::uint8_t> bytes) {
    return fmt::format("{:02x}", fmt::join(bytes, ""));
}

std::string LetterText(char letter) {
    return std::string(1, letter);
}

// Text that is not UTF-8 (a path, a system message) is kept with its bad bytes replaced.
std::string Dump(const Line& line) {
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// The constructor that takes a file is private, so the object is built with new rather than
// std::make_unique; on failure `error` names the path and the platform's cause and nothing is
// created.
std::unique_ptr<RequestTrace> RequestTrace::OpenFile(const std::string& path, std::string& error) {
    std::string cause;
    auto file = platform::FileOutput::Open(path, cause);
    if (!file) {
        error = TraceError(path, cause);
        return nullptr;
    }
    return std::unique_ptr<RequestTrace>(new RequestTrace(std::move(file), path));
}

RequestTrace::~RequestTrace() {
    // A trace is kept even when the command ended early: it is what shows why.
    (void)Finish();
}

// Only the first cause is kept, so failure() names what went wrong first rather than a later
// consequence of it; every caller already holds mutex_.
void RequestTrace::Failed(std::string cause) {
    if (healthy_) {
        failure_ = std::move(cause);
    }
    healthy_ = false;
}

// Safe to call more than once: the first call does the work and later calls return the same
// health, which lets the destructor finish a trace the caller already finished.
bool RequestTrace::Finish() {
    const std::lock_guard lock(mutex_);
    if (finished_) {
        return healthy_;
    }
    finished_ = true;
    if (file_) {
        // A trace that lost lines is not put in place: a file there stays as it was.
        std::string cause;
        if (healthy_ && !file_->Commit(cause)) {
            Failed(TraceError(path_, cause));
        }
        // An owned file is dropped here; a caller's stream is only flushed below, never closed,
        // because the caller owns it.
        file_.reset();
    } else if (stream_ != nullptr && std::fflush(stream_) != 0) {
        Failed(fmt::format("cannot write the trace: {}", std::strerror(errno)));
    }
    return healthy_;
}

namespace {

// The start of a line of something that happened at a time: a request, an open, a change.
Line Step(std::uint64_t seq, std::uint64_t t_ms) {
    Line line;
    line[tf::kSeq] = seq;
    line[tf::kTime] = t_ms;
    return line;
}

// The start of a line of a fact about the disks.
Line Fact(std::uint64_t seq, std::string_view name) {
    Line line;
    line[tf::kSeq] = seq;
    line[tf::kFact] = name;
    return line;
}

}  // namespace

void RequestTrace::Record(const ScsiRequest& request, std::span<const std::uint8_t> data,
                          const std::optional<DiskError>& error, std::uint64_t now_ms) {
    const std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    // t_ms is relative to start_ms_: a request at console time 5250 in a trace started at 5000
    // records 250. The seq written is the current seq_, which WriteLine then advances for every
    // kind of line.
    Line line = Step(seq_, now_ms - start_ms_);
    line[tf::kCdb] = Hex(request.cdb());
    line[tf::kLength] = request.transfer_length();
    line[tf::kOk] = !error;
    if (error) {
        line[tf::kError] = error->describe();
    }
    if (tf::KeepsData(request)) {
        // Only the bytes the request moved are kept, so a 36-byte INQUIRY into a larger buffer
        // records 36 bytes, 72 hex digits.
        line[tf::kData] =
            Hex(data.first(std::min<std::size_t>(data.size(), request.transfer_length())));
    }
    WriteLine(Dump(line));
}

namespace {

// Whether an open succeeded and, when it did not, why.
void AddOpenOutcome(Line& line, const OpenResult& open) {
    line[tf::kOk] = open.ok();
    if (!open.ok()) {
        line[tf::kError] = open.error;
        if (open.cause) {
            line[tf::kErrno] = open.cause.value();
            // The category is saved by name so a replay can rebuild a std::error_code with the
            // same category; any category other than the generic one is written as system.
            line[tf::kErrorCategory] = open.cause.category() == std::generic_category()
                                           ? tf::kCategoryGeneric
                                           : tf::kCategorySystem;
        }
    }
}

}  // namespace

void RequestTrace::RecordOpen(DiskSelector selector, const OpenResult& open, std::uint64_t now_ms) {
    const std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    Line line = Step(seq_, now_ms - start_ms_);
    line[tf::kOpen] = selector.value;
    AddOpenOutcome(line, open);
    WriteLine(Dump(line));
}

void RequestTrace::RecordDeviceChange(std::uint64_t now_ms) {
    const std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    Line line = Step(seq_, now_ms - start_ms_);
    line[tf::kChange] = true;
    WriteLine(Dump(line));
}

// Fact lines carry seq but no time and do not check finished_ here; WriteLine drops the line once
// the trace has finished.
void RequestTrace::RecordSource(const std::string& description, DiskSelector drive) {
    const std::lock_guard lock(mutex_);
    Line line = Fact(seq_, tf::kFactSource);
    line[tf::kDescription] = description;
    line[tf::kDrive] = drive.value;
    WriteLine(Dump(line));
}

void RequestTrace::RecordDriveMask(std::uint32_t mask) {
    const std::lock_guard lock(mutex_);
    Line line = Fact(seq_, tf::kFactDriveMask);
    line[tf::kMask] = mask;
    WriteLine(Dump(line));
}

void RequestTrace::RecordDriveType(char letter, std::uint8_t type) {
    const std::lock_guard lock(mutex_);
    Line line = Fact(seq_, tf::kFactDriveType);
    line[tf::kLetter] = LetterText(letter);
    line[tf::kType] = type;
    WriteLine(Dump(line));
}

void RequestTrace::RecordVolume(char letter, const VolumeQuery& query) {
    const std::lock_guard lock(mutex_);
    Line line = Fact(seq_, tf::kFactVolume);
    line[tf::kLetter] = LetterText(letter);
    line[tf::kOpened] = query.opened;
    if (query.extent) {
        line[tf::kDisk] = query.extent->disk_number;
        line[tf::kOffset] = query.extent->starting_offset;
        line[tf::kExtentLength] = query.extent->length;
    }
    WriteLine(Dump(line));
}

void RequestTrace::RecordVolumeName(char letter, const std::string& name) {
    const std::lock_guard lock(mutex_);
    Line line = Fact(seq_, tf::kFactVolumeName);
    line[tf::kLetter] = LetterText(letter);
    line[tf::kName] = name;
    WriteLine(Dump(line));
}

void RequestTrace::RecordPhysicalDisk(std::uint8_t drive,
                                      const std::optional<PhysicalDiskInfo>& disk) {
    const std::lock_guard lock(mutex_);
    Line line = Fact(seq_, tf::kFactPhysicalDisk);
    line[tf::kDrive] = drive;
    line[tf::kPresent] = disk.has_value();
    if (disk) {
        line[tf::kPath] = disk->path;
        line[tf::kStableId] = disk->stable_id;
        line[tf::kBus] = BusName(disk->bus);
    }
    WriteLine(Dump(line));
}

void RequestTrace::RecordTryOpen(const std::string& path, const OpenResult& open) {
    const std::lock_guard lock(mutex_);
    Line line = Fact(seq_, tf::kFactTryOpen);
    line[tf::kPath] = path;
    AddOpenOutcome(line, open);
    WriteLine(Dump(line));
}

// Callers hold mutex_. seq_ advances before the write, so a line that failed still uses its
// number. An owned file gets no more lines after its first failure; a stream is written and
// flushed line by line, so a reader on a pipe sees each line as it happens.
void RequestTrace::WriteLine(std::string line) {
    if (finished_) {
        return;
    }
    ++seq_;
    line.push_back('\n');
    if (file_) {
        std::string cause;
        if (healthy_ && !file_->Write(line, cause)) {
            Failed(TraceError(path_, cause));
        }
    } else if (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() ||
               std::fflush(stream_) != 0) {
        Failed(fmt::format("cannot write the trace: {}", std::strerror(errno)));
    }
}

}  // namespace raid::device
