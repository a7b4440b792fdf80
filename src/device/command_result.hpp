#pragma once

#include <cstdint>
#include <string>

namespace raid::device {

// What every controller command returns: 0 when done, one of the channel's own failure codes,
// or else the controller's status byte.
enum class [[nodiscard]] CommandResult : std::uint8_t{
    kDone = 0x00,    kDiskNotOpened = 0xF0,      kReplyReadFailed = 0xF1,
    kNoReply = 0xF2, kSequenceReadFailed = 0xFF,
};

constexpr bool Succeeded(CommandResult result) {
    return result == CommandResult::kDone;
}
constexpr std::uint8_t Code(CommandResult result) {
    return static_cast<std::uint8_t>(result);
}

// Controller status bytes as the channel keeps them.
inline constexpr std::uint8_t kStatusSuccess = 0x20;
inline constexpr std::uint8_t kStatusUnknown = 0xF4;

// The status byte of a reply as kept: the known values pass, any other becomes 0xF4.
constexpr std::uint8_t MapControllerStatus(std::uint8_t raw) {
    constexpr std::uint8_t kPassing[] = {0x00, 0x10, 0x20, 0xC0, 0xD0, 0xE0, 0xF0, 0xFF};
    for (const std::uint8_t known : kPassing) {
        if (raw == known) {
            return raw;
        }
    }
    return kStatusUnknown;
}

// The result of a reply with a kept controller status: 0x20 and 0x00 are done.
constexpr CommandResult ResultOfStatus(std::uint8_t status) {
    return status == kStatusSuccess ? CommandResult::kDone : static_cast<CommandResult>(status);
}

// "0xF2 no valid reply in time" and the like, for diagnostics.
std::string DescribeResult(CommandResult result);

}  // namespace raid::device
