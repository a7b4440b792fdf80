#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "device/disk_selector.hpp"
#include "device/scsi_request.hpp"
#include "device/storage_inventory.hpp"

namespace raid::device {

// One request of a trace and what it returned.
struct TracedRequest {
    std::uint64_t seq = 0;
    std::uint64_t t_ms = 0;
    Cdb cdb{};
    std::uint32_t length = 0;
    std::optional<std::string> error;  // why it failed; nothing when it completed
    std::vector<std::uint8_t> data;    // what it returned, when the trace kept it
};

// One open of a disk and what came of it.
struct TracedOpen {
    std::uint64_t seq = 0;
    std::uint64_t t_ms = 0;
    DiskSelector selector;
    bool ok = false;
    std::string error;
    std::error_code cause;
};

// A device-change notice the run took from the system.
struct TracedChange {
    std::uint64_t seq = 0;
    std::uint64_t t_ms = 0;
};

using TraceStep = std::variant<TracedRequest, TracedOpen, TracedChange>;

// What the system told the run about its disks; the last answer to each question counts.
struct TraceFacts {
    std::optional<std::string> description;
    std::optional<DiskSelector> drive;
    std::optional<std::uint32_t> drive_mask;
    std::map<char, std::uint8_t> drive_types;
    std::map<char, VolumeQuery> volumes;
    std::map<char, std::string> volume_names;
    std::map<std::uint8_t, std::optional<PhysicalDiskInfo>> physical_disks;
    std::map<std::string, TracedOpen> tried_paths;  // opens by path; no selector
};

struct Trace {
    std::vector<TraceStep> steps;  // opens, requests and device changes, in order
    TraceFacts facts;
};

struct TraceReading {
    std::optional<Trace> trace;
    std::string error;  // "trace.jsonl:12: ...": the first line refused, and why
};

// Reads a trace written by RequestTrace. `text` is the whole file; `file_name` names it in
// errors. Refuses the first malformed line with the file's name and the line's number.
TraceReading ParseTrace(std::string_view text, std::string_view file_name);

// "READ(10) of sector 0x11, CDB 28000000001100000100", "INQUIRY, CDB 12...": a request for
// messages.
std::string DescribeCdb(const Cdb& cdb);

}  // namespace raid::device
