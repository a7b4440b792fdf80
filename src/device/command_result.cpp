/*
 * Turns a command result into one line of diagnostic text. The channel's own failure codes get
 * fixed wording, and any other value is printed as a controller status byte.
 */
#include "device/command_result.hpp"

#include <fmt/format.h>

namespace raid::device {

std::string DescribeResult(CommandResult result) {
    switch (result) {
        case CommandResult::kDone:
            return "0x00 done";
        case CommandResult::kDiskNotOpened:
            return "0xF0 the disk could not be opened or the controller refused the command";
        case CommandResult::kReplyReadFailed:
            return "0xF1 the read of the reply sector failed";
        case CommandResult::kNoReply:
            return "0xF2 no valid reply in time";
        case CommandResult::kSequenceReadFailed:
            return "0xFF a sector read of the command sequence failed";
    }
    // Reached for every value outside the five named enumerators. For example, a kept status 0xC0
    // gives "0xC0 the controller answered with this status".
    return fmt::format("0x{:02X} the controller answered with this status", Code(result));
}

}  // namespace raid::device
