#pragma once

#include <string>

#include "cli/disk_source.hpp"

namespace raid::cli {

struct ProbeOptions {
    DiskSourceOptions source;
};

// Asks one disk whether it is an enclosure and prints what its controller says about itself.
// Returns raidctl's exit status.
int RunProbe(const ProbeOptions& options);

}  // namespace raid::cli
