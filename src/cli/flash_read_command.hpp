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

// Reads the whole controller flash of one enclosure into a file. Nothing is written before
// every block was read, and a regular file appears only complete (see platform::FileOutput).
// SIGINT or SIGTERM stops the read before its next try; the file is then left as it was.
// Returns raidctl's exit status.
int RunFlashRead(const FlashReadOptions& options);

}  // namespace raid::cli
