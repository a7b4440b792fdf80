#pragma once

#include <string>

#include "cli/status_command.hpp"

namespace raid::cli {

struct EnclosureSettingsOptions {
    StatusOptions target;  // the disks, the enclosure (--device) and --json
    std::string value;     // buzzer: mute or unmute; backup period: off or a duration
};

// raidctl buzzer mute|unmute: sends the buzzer command to one enclosure, reads the buzzer back
// and prints it. Returns raidctl's exit status: bit 4 when the controller refused the command
// or reads back the old state.
int RunBuzzer(const EnclosureSettingsOptions& options);

// raidctl backup-period off|PERIOD: PERIOD is a duration ("7d", "12h", "1d6h") that must be
// one the enclosure offers: a preset of that length, else a user period when the enclosure
// takes one. The period it already has is not sent again. Reads the schedule back and prints
// it; exit bits as for RunBuzzer, bit 1 for a period the enclosure does not offer.
int RunBackupPeriod(const EnclosureSettingsOptions& options);

}  // namespace raid::cli
