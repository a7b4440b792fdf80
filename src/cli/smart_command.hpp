#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "cli/discovery_session.hpp"
#include "cli/status_command.hpp"
#include "model/enclosure_records.hpp"
#include "model/smart_attributes.hpp"
#include "model/smart_records.hpp"
#include "monitor/smart_read.hpp"

namespace raid::cli {

struct SmartOptions {
    StatusOptions target;  // --sim, --device, --json, --trace
    int drive = 0;         // 1 or 2; 0: both
};

// One enclosure's SMART data and thresholds as read, with how each read went. The enclosure is
// read as the first of a list of one, so that any enclosure found can be read, not only the
// first two: its drives are drives[0] of `smart`.
struct EnclosureSmart {
    model::EnclosureRecords records;
    model::SmartRecords smart;
    monitor::SmartReadReport data;
    monitor::SmartReadReport thresholds;

    // The drive's overall verdict when both reads arrived in full and it has attributes.
    std::optional<model::SmartVerdict> Verdict(std::size_t drive) const;
};
// Reads the enclosure at list position `position` of the session's discovery into `out`.
void ReadEnclosureSmart(DiscoverySession& session, std::size_t position, EnclosureSmart& out);

// The exit status bits of a verdict: 64 Error, 128 Warning.
int VerdictBits(model::SmartVerdict verdict);

// Reads the SMART data and thresholds of the drives of every enclosure found (or one) and
// prints each drive's attribute table with a verdict per attribute and overall, and whether it
// has 4K sectors. Exit status bits: 4 a SMART read failed, 64 a drive's verdict is Error, 128 a
// drive's verdict is Warning (besides the bits of a failed discovery).
int RunSmart(const SmartOptions& options);

}  // namespace raid::cli
