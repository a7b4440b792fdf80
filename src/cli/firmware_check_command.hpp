#pragma once

#include <string>

#include "cli/status_command.hpp"

namespace raid::cli {

struct FirmwareCheckOptions {
    std::string file;
    // The enclosure the image is checked against (none: only the checks of the file itself),
    // and --json.
    StatusOptions enclosure;
};

// Loads a firmware image file with the checks the console makes before an upgrade and prints
// what it found: size, byte sum, the versions and type codes of the image and the enclosure,
// and the verdict. Without an enclosure only the size, the format GUID and the signature are
// checked. Against an enclosure of marker pair 0 the product and the firmware type code must
// match too; marker pair 1 takes any product and type code. The message boxes of the load go
// to stderr. Returns raidctl's exit status: bit 1 for an image that fails a check.
int RunFirmwareCheck(const FirmwareCheckOptions& options);

}  // namespace raid::cli
