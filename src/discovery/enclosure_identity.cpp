/*
 * Decides whether a disk is a RAID enclosure and says why or why not. IdentifyDisk sends the
 * probe, pauses, then sends the controller-information command. It records in a ProbeFinding where
 * the sequence stopped, then applies the identity rule to two bytes of the firmware field. Only a
 * failed probe is sorted by FindingOfFailedProbe; a failed information command is always
 * kInfoFailed. DescribeIdentification turns each finding into a sentence for the user, adding the
 * power-cycle advice where a retry may help.
 */
#include "discovery/enclosure_identity.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "device/command_codes.hpp"

namespace raid::discovery {

namespace {

constexpr std::string_view kPowerCycle =
    "switch the enclosure off and on again, reconnect it and try again";

// A timeout counts as kUnknownMarkers when the reply sector still holds a known marker, else as
// kNoReply. A failed read of the reply or sequence sector becomes kReadFailed. Every other failing
// result is taken as a refusal by the controller.
ProbeFinding FindingOfFailedProbe(device::CommandResult result, const device::ReplySector& reply) {
    switch (result) {
        case device::CommandResult::kNoReply:
            return device::CarriesKnownMarker(reply) ? ProbeFinding::kUnknownMarkers
                                                     : ProbeFinding::kNoReply;
        case device::CommandResult::kReplyReadFailed:
        case device::CommandResult::kSequenceReadFailed:
            return ProbeFinding::kReadFailed;
        default:
            return ProbeFinding::kRefused;
    }
}

// Prefers the channel's own description of the failure, which can carry the disk's error, and
// falls back to the generic result text when that is empty.
std::string ResultText(const Identification& id) {
    return id.cause.empty() ? DescribeResult(id.result) : id.cause;
}

}  // namespace

bool TakenAsEnclosure(std::span<const std::uint8_t, model::info::kFirmwareSize> firmware) {
    const std::uint8_t low = firmware[kIdentityByteLow];
    const std::uint8_t high = firmware[kIdentityByteHigh];
    // Any nonzero high byte makes it an enclosure. With the high byte 0, only a low byte in
    // kPlainBridgeMarks rejects it: 0x50 0x00 is a plain bridge, while 0x50 0x01 and 0x12 0x00 are
    // enclosures.
    return high != 0 || std::find(kPlainBridgeMarks.begin(), kPlainBridgeMarks.end(), low) ==
                            kPlainBridgeMarks.end();
}

Identification IdentifyDisk(device::CommandChannel& channel, platform::Clock& clock,
                            std::span<std::uint8_t, device::reply::kSize> info) {
    Identification id;
    // On failure, the finding is read from the reply sector the channel kept, so the channel must
    // not be reused before FindingOfFailedProbe looks at it.
    id.result = channel.ExecuteCommand(device::kCmdProbe, info);
    if (!Succeeded(id.result)) {
        id.finding = FindingOfFailedProbe(id.result, channel.reply());
        id.cause = channel.DescribeFailure(id.result);
        return id;
    }
    // bridge_type is stored after each successful command. An identification whose information
    // command fails still names the bridge that answered the probe.
    id.bridge_type = channel.bridge_type();
    clock.SleepMs(device::kCommandPauseMs);
    id.result = channel.ExecuteCommand(device::kCmdReadInfo, info);
    if (!Succeeded(id.result)) {
        id.finding = ProbeFinding::kInfoFailed;
        id.cause = channel.DescribeFailure(id.result);
        return id;
    }
    id.bridge_type = channel.bridge_type();
    // The identity bytes are offsets inside the firmware field, which starts at
    // model::answer::kFirmware in the answer. Bytes 4 and 5 here are not bytes 4 and 5 of the
    // whole answer.
    const auto firmware = info.subspan<model::answer::kFirmware, model::info::kFirmwareSize>();
    id.identity = {firmware[kIdentityByteLow], firmware[kIdentityByteHigh]};
    id.finding =
        TakenAsEnclosure(firmware) ? ProbeFinding::kEnclosure : ProbeFinding::kIdentityRule;
    return id;
}

std::string DescribeIdentification(const Identification& id) {
    switch (id.finding) {
        case ProbeFinding::kEnclosure:
            return "an enclosure";
        case ProbeFinding::kNoReply:
            return fmt::format(
                "no answer to the enclosure probe ({}): not an enclosure, or one that has "
                "stopped answering; if it is the enclosure, {}",
                ResultText(id), kPowerCycle);
        case ProbeFinding::kUnknownMarkers:
            return fmt::format(
                "the reply sector carries an enclosure reply marker, but never a valid marker "
                "pair: the bridge does not answer as it should; {}",
                kPowerCycle);
        case ProbeFinding::kReadFailed:
            return fmt::format(
                "the sector reads that carry the enclosure probe failed ({}): check the cable; "
                "if it is the enclosure, {}",
                ResultText(id), kPowerCycle);
        case ProbeFinding::kRefused:
            return fmt::format("the controller refused the enclosure probe ({}); {}",
                               ResultText(id), kPowerCycle);
        case ProbeFinding::kInfoFailed:
            return fmt::format(
                "answered the enclosure probe, but the controller information command failed "
                "({}); {}",
                ResultText(id), kPowerCycle);
        case ProbeFinding::kIdentityRule:
            return fmt::format(
                "answered the enclosure probe, but its firmware field (bytes 4-5: 0x{:02X} "
                "0x{:02X}) marks a plain bridge, not a RAID enclosure",
                id.identity[0], id.identity[1]);
    }
    // Reached only for a finding outside the enum.
    return "unknown finding";
}

}  // namespace raid::discovery
