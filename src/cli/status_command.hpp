#pragma once

#include <string>
#include <string_view>

#include "cli/discovery_session.hpp"
#include "model/status_layout.hpp"
#include "model/status_reads.hpp"

namespace raid::cli {

struct StatusOptions {
    SessionOptions session;
    std::string device;  // a drive number or a device path; empty: every enclosure
    bool json = false;
    bool smart = false;  // status: also read each drive's SMART verdict
};

// Prints every enclosure found (or one): a one-line verdict, mode, capacity, firmware, fan and
// temperature, rebuild and both drives; what a failed status read left unread is shown as
// unknown. The exit status carries the array's state as bits.
int RunStatus(const StatusOptions& options);

// The exit status bits of one enclosure's state: 4 a status read failed, and from the parts
// that were read: 8 a drive failed, 16 a drive absent or only inserted, 32 a rebuild runs.
int ArrayStateBits(const model::StatusSector& record, const model::StatusReads& reads);

// One error line for each status read that failed: "<who>: reading the drive status failed
// (result ...); <consequence>".
void ReportFailedReads(std::string_view who, const model::StatusReads& reads,
                       std::string_view consequence);

// Prints the disks probed and the enclosures found (or only the disk asked for).
int RunScan(const StatusOptions& options);

}  // namespace raid::cli
