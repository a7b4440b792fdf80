#pragma once

#include <string>

#include "cli/status_command.hpp"

namespace raid::cli {

struct FirmwareUpgradeOptions {
    StatusOptions target;  // the disks, the enclosure (--device) and --json
    std::string image_file;
    std::string backup_file;  // empty: a name of its own in the backup folder
    bool yes = false;         // no question asked
};

// Writes a firmware file into the flash of one enclosure: checks the file against the
// enclosure, asks (on a terminal, unless --yes), saves the current flash, then erases, programs
// and reads back with a progress line per step. SIGINT or SIGTERM cancel while the flash is
// being saved and are ignored, with a note, from the erase on. Returns raidctl's exit status:
// bit 1 for a file that fails a check, bit 4 when a step failed.
int RunFirmwareUpgrade(const FirmwareUpgradeOptions& options);

}  // namespace raid::cli
