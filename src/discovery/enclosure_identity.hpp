#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "device/command_reply.hpp"
#include "device/command_result.hpp"
#include "model/status_layout.hpp"
#include "platform/clock.hpp"

namespace raid::discovery {

// The two bytes of the firmware field (model::info::kFirmware) that tell a RAID enclosure
// from a plain bridge of the same family.
inline constexpr std::size_t kIdentityByteLow = 4;   // information byte 50 once discovery moved it
inline constexpr std::size_t kIdentityByteHigh = 5;  // information byte 51
// With the high byte 0, these low bytes mark a plain bridge.
inline constexpr std::array<std::uint8_t, 2> kPlainBridgeMarks{0x50, 0x05};

// What asking one disk "are you an enclosure?" found.
// The probe failed up to kRefused; from kInfoFailed on the probe was answered.
enum class ProbeFinding : std::uint8_t {
    kNoReply,         // no valid reply in time, and nothing in the reply sector looks like one
    kUnknownMarkers,  // the reply sector carries a known marker but never a valid pair
    kReadFailed,      // the disk refused the sector reads that carry the command
    kRefused,         // the controller answered the probe with a failing status
    kInfoFailed,      // the probe was answered, the information command failed
    kIdentityRule,    // answered both, but the firmware field marks a plain bridge
    kEnclosure,       // answered both commands, and the identity rule takes it
};

struct Identification {
    ProbeFinding finding = ProbeFinding::kNoReply;
    device::CommandResult result = device::CommandResult::kDone;  // of the command that failed
    std::array<std::uint8_t, 2> identity{};                       // firmware field bytes 4 and 5
    device::BridgeType bridge_type = 0;                           // the marker pair of the answers
    // The failed command's result in words, with the disk's error behind a failed read.
    std::string cause;

    // The probe command succeeded: a controller that speaks the command set is there.
    bool probe_succeeded() const { return finding >= ProbeFinding::kInfoFailed; }
};

// The identification rule on the firmware field of the information answer.
bool TakenAsEnclosure(std::span<const std::uint8_t, model::info::kFirmwareSize> firmware);

// The probe command, the pause the controller wants, then the controller-information command,
// both on the channel's target; `info` receives the information answer as it stands. Decides
// by the identification rule whether the disk is an enclosure. Discovery and `raidctl probe`
// both identify disks with this.
Identification IdentifyDisk(device::CommandChannel& channel, platform::Clock& clock,
                            std::span<std::uint8_t, device::reply::kSize> info);

// Why a disk is not taken as an enclosure, or "an enclosure": "no answer to the enclosure
// probe (0xF2 no valid reply in time)" and the like.
std::string DescribeIdentification(const Identification& identification);

}  // namespace raid::discovery
