#pragma once

#include "cli/status_command.hpp"

namespace raid::cli {

struct SmartOptions {
    StatusOptions target;  // --sim, --device, --json, --trace
    int drive = 0;         // 1 or 2; 0: both
};

// Reads the SMART data and thresholds of the drives of every enclosure found (or one) and
// prints each drive's attribute table with a verdict per attribute and overall, and whether it
// has 4K sectors. Exit status bits: 4 a SMART read failed, 64 a drive's verdict is Error, 128 a
// drive's verdict is Warning (besides the bits of a failed discovery).
int RunSmart(const SmartOptions& options);

}  // namespace raid::cli
