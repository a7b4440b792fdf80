#pragma once

#include <cstdint>

namespace raid::firmware {

// Where a firmware upgrade is: the steps in their order, then how it ended. Windows and the
// command line follow this, never the texts they show for it.
enum class UpgradeStep : std::uint8_t {
    kBackup,   // the whole flash is read and saved to the backup file
    kErase,    // Process 1 / 3
    kProgram,  // Process 2 / 3
    kVerify,   // Process 3 / 3
    kDone,     // every byte read back equals the image
    kFailed,   // a step failed or was cancelled after the steps began
};

}  // namespace raid::firmware
