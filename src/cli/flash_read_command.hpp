#pragma once

#include <string>

#include "cli/disk_source.hpp"

namespace raid::cli {

struct FlashReadOptions {
    DiskSourceOptions source;
    std::string out_file;
    // Simulated enclosure only: run the controller's waits in virtual time.
    bool no_wait = false;
};

// Reads the whole controller flash of one enclosure into a file. The file appears only
// complete: the bytes go to a temporary file beside it, which replaces it once every block
// was read. Returns raidctl's exit status.
int RunFlashRead(const FlashReadOptions& options);

}  // namespace raid::cli
