#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "device/disk_backend.hpp"
#include "device/disk_error.hpp"
#include "device/scsi_request.hpp"
#include "device/storage_inventory.hpp"
#include "platform/file_output.hpp"

namespace raid::device {

// Writes every disk request as one JSON line:
//   {"seq":N,"t_ms":T,"cdb":"<20 hex digits>","len":L,"ok":true|false}
// with "err":"<why>" on a failed request and, for reads of the reply sector and inquiries,
// also "data":"<hex digits>"; every open of a disk and every fact the system told about its
// disks are lines too (trace_format.hpp has the layout). A trace recorded on a real enclosure
// holds all a run needed: --replay plays it back without the machine. Lines may come from
// several threads: each is written whole, under one lock, with its own number.
class RequestTrace {
  public:
    // Opens the trace file as platform::FileOutput writes files: a regular file is written
    // beside its name and put in place by Finish (or, failing that, when the trace ends); a
    // terminal, pipe or /dev/stdout gets the lines as they come. Nullptr and a message naming
    // the file and the cause on failure.
    static std::unique_ptr<RequestTrace> OpenFile(const std::string& path, std::string& error);

    // Lines go to a stream the caller owns and closes.
    RequestTrace(std::FILE* out, std::uint64_t start_ms) : stream_(out), start_ms_(start_ms) {}
    ~RequestTrace();
    RequestTrace(const RequestTrace&) = delete;
    RequestTrace& operator=(const RequestTrace&) = delete;

    // Times are taken relative to this moment of the console's clock.
    void set_start_ms(std::uint64_t start_ms) { start_ms_ = start_ms; }
    // `error` is why the request failed; nothing when it completed.
    void Record(const ScsiRequest& request, std::span<const std::uint8_t> data,
                const std::optional<DiskError>& error, std::uint64_t now_ms);
    // An open of a disk by the backend, and what came of it.
    void RecordOpen(DiskSelector selector, const OpenResult& open, std::uint64_t now_ms);
    // A device-change notice the run took from the system.
    void RecordDeviceChange(std::uint64_t now_ms);
    // The disk a single-disk command addresses and how it is named.
    void RecordSource(const std::string& description, DiskSelector drive);
    // What the system's inventory answered.
    void RecordDriveMask(std::uint32_t mask);
    void RecordDriveType(char letter, std::uint8_t type);
    void RecordVolume(char letter, const VolumeQuery& query);
    void RecordVolumeName(char letter, const std::string& name);
    void RecordPhysicalDisk(std::uint8_t drive, const std::optional<PhysicalDiskInfo>& disk);
    // An open of a disk by its path, outside the transport, to tell what it says.
    void RecordTryOpen(const std::string& path, const OpenResult& open);
    // Puts the trace file in place; later requests are not traced. True when every line was
    // written and the file is in place.
    bool Finish();
    // False once a write to the trace failed.
    bool healthy() const { return healthy_; }
    // The cause of the first failure; empty while healthy.
    const std::string& failure() const { return failure_; }

  private:
    RequestTrace(std::unique_ptr<platform::FileOutput> file, std::string path)
        : file_(std::move(file)), path_(std::move(path)) {}
    void Failed(std::string cause);
    // Writes one line; `line` is the text without its end.
    void WriteLine(std::string line);

    std::mutex mutex_;  // held by every public call that writes or finishes
    std::unique_ptr<platform::FileOutput> file_;  // when the trace owns its file
    std::string path_;
    std::FILE* stream_ = nullptr;  // otherwise
    std::uint64_t start_ms_ = 0;
    std::uint64_t seq_ = 0;
    bool healthy_ = true;
    bool finished_ = false;
    std::string failure_;
};

}  // namespace raid::device
