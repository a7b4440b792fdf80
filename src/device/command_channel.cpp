/*
 * Runs one controller command over ordinary disk reads. The packet is filled, checksummed and
 * spelled as sector numbers, each one read in turn; then the reply sector is polled until a known
 * marker pair shows. RunOnTarget opens and closes the command target disk itself, while
 * RunOnOpenDisk uses a handle the caller holds. The last controller status, bridge type and disk
 * error stay kept between calls, so DescribeFailure and the accessors speak of the latest command.
 */
#include "device/command_channel.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "device/command_codes.hpp"

namespace raid::device {

namespace {

constexpr std::uint32_t kPollIntervalMs = 10;

// Example: address 0x1234 shifted right by 7 gives block 0x24, sent as bytes 0x00 and 0x24;
// address bits below 7 are dropped, and block bits above the sixteenth are lost to the masks.
CommandBytes SpiCommand(std::uint8_t code, std::uint32_t address) {
    const std::uint32_t block = address >> kSpiBlockShift;
    return CommandBytes{code, kSpiOperand, static_cast<std::uint8_t>((block >> 8) & 0xFF),
                        static_cast<std::uint8_t>(block & 0xFF)};
}

}  // namespace

void CommandChannel::SetCommandParameters(std::uint8_t command, std::uint8_t p1, std::uint8_t p2,
                                          std::uint8_t p3) {
    parameters_ = {command, p1, p2, p3};
}

CommandResult CommandChannel::SendCommandPacket(DiskHandle handle) {
    // Cleared first so that an error kept from an earlier command never describes this one.
    disk_error_.clear();
    packet_.StoreChecksum();
    const std::size_t count = packet_.BuildSectorSequence(sequence_);
    std::uint32_t previous = 0;
    // Example: entries 0x210, 0x210 are read as 0x210, 0x5FFF, 0x210. previous starts at 0, which
    // the first entry, a signature word, never equals.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t sector = sequence_[i];
        pump_.ProcessPending();
        // The controller sees a sector number once per change: a repeated one is set apart
        // by a read of the separator.
        if (sector == previous && !transport_.ReadSectors(handle, kSeparatorSector, reply_, 1)) {
            return ReadFailed(CommandResult::kSequenceReadFailed);
        }
        if (!transport_.ReadSectors(handle, sector, reply_, 1)) {
            return ReadFailed(CommandResult::kSequenceReadFailed);
        }
        previous = sector;
    }
    return CommandResult::kDone;
}

CommandResult CommandChannel::ReadFailed(CommandResult result) {
    disk_error_ = transport_.DescribeLastError();
    return result;
}

std::string CommandChannel::DescribeFailure(CommandResult result) const {
    const bool read_failed =
        result == CommandResult::kReplyReadFailed || result == CommandResult::kSequenceReadFailed;
    // Only the two read failures carry the disk's text, and only when ReadFailed kept one.
    if (read_failed && !disk_error_.empty()) {
        return fmt::format("{}: {}", DescribeResult(result), disk_error_);
    }
    return DescribeResult(result);
}

// Example of the limit: 3000 ends the wait once 3000 ms of request time have passed since start;
// 3, being below 10, ends it after the fourth poll without a pair, since the test is attempts >
// limit.
CommandResult CommandChannel::AwaitReply(DiskHandle handle, std::uint32_t limit) {
    // Times are those of the requests: the wait starts when the packet's last read ended and
    // each poll is timed when its read of the reply ended.
    const std::uint64_t start = transport_.last_request_end_ms();
    std::uint32_t attempts = 0;
    bool valid = false;
    bool given_up = false;
    do {
        pump_.ProcessPending();
        (void)transport_.ReadSectors(handle, kSeparatorSector, reply_, 1);
        if (!transport_.ReadSectors(handle, kReplySector, reply_, 1)) {
            return ReadFailed(CommandResult::kReplyReadFailed);
        }
        ++attempts;
        if (const auto pair = MatchMarkerPair(reply_)) {
            bridge_type_ = *pair;
            valid = true;
        } else if (limit >= kLimitPollsBelow) {
            given_up = transport_.last_request_end_ms() - start >= limit;
        } else {
            given_up = attempts > limit;
        }
        // The 10 ms pause follows every poll, including the one that found a valid pair.
        clock_.SleepMs(kPollIntervalMs);
    } while (!valid && !given_up);

    if (!valid) {
        // The status takes the code of kNoReply, so controller_status() reports the timeout too.
        controller_status_ = Code(CommandResult::kNoReply);
        return CommandResult::kNoReply;
    }
    // The status byte is read only after a valid pair, and bridge_type_ keeps the pair that
    // matched.
    controller_status_ = MapControllerStatus(reply_[reply::kStatusOffset]);
    return CommandResult::kDone;
}

CommandResult CommandChannel::RunOnOpenDisk(DiskHandle handle, std::uint32_t limit) {
    if (const CommandResult sent = SendCommandPacket(handle); !Succeeded(sent)) {
        return sent;
    }
    if (const CommandResult waited = AwaitReply(handle, limit); !Succeeded(waited)) {
        return waited;
    }
    // Sending and waiting both succeeded, so the result now comes from the controller's own status
    // byte.
    return ResultOfStatus(controller_status_);
}

CommandResult CommandChannel::RunOnTarget(std::uint32_t limit, Sector destination) {
    const std::optional<DiskSelector> target = target_.CommandTargetDrive();
    // No target drive is reported the same way as a failed open.
    if (!target) {
        return CommandResult::kDiskNotOpened;
    }
    const OpenResult disk = transport_.OpenEnclosureDisk(*target);
    if (!disk.ok()) {
        return CommandResult::kDiskNotOpened;
    }
    if (const CommandResult sent = SendCommandPacket(disk.handle); !Succeeded(sent)) {
        // The disk opened here is closed on every path that follows the open.
        transport_.CloseDisk(disk.handle);
        return sent;
    }
    const CommandResult waited = AwaitReply(disk.handle, limit);
    transport_.CloseDisk(disk.handle);
    // Copied after the close and before the result is checked, so destination is filled even on a
    // timeout or a failed reply read; only a failed send leaves it untouched.
    std::copy(reply_.begin(), reply_.end(), destination.begin());
    if (!Succeeded(waited)) {
        return waited;
    }
    return ResultOfStatus(controller_status_);
}

CommandResult CommandChannel::ExecuteCommand(std::uint8_t code, Sector destination) {
    CommandBytes command{code, kFillerOperands[0], kFillerOperands[1], kFillerOperands[2]};
    // Codes 0x76 to 0x78 take p1 to p3 from SetCommandParameters; the command byte kept there is
    // not sent, the code argument is.
    if (UsesParameterRegisters(code)) {
        command = {code, parameters_[1], parameters_[2], parameters_[3]};
    }
    packet_.Fill(kHeaderShortRead, command, PacketForm::kShort);
    // The probe gets the 1000 ms limit, every other code 3000 ms.
    return RunOnTarget(code == kCmdProbe ? kProbeLimitMs : kCommandLimitMs, destination);
}

CommandResult CommandChannel::SpiReadBlock(DiskHandle handle, std::uint32_t address,
                                           Block destination) {
    packet_.Fill(kHeaderShortRead, SpiCommand(kCmdSpiRead, address), PacketForm::kShort);
    const CommandResult result = RunOnOpenDisk(handle, kCommandLimitMs);
    // The data is copied only when the controller also reported success; otherwise destination
    // keeps its old contents.
    if (Succeeded(result) && controller_status_ == kStatusSuccess) {
        std::copy_n(reply_.begin() + reply::kDataOffset, reply::kDataSize, destination.begin());
    }
    return result;
}

CommandResult CommandChannel::SpiProgramBlock(DiskHandle handle, std::uint32_t address,
                                              ConstBlock source) {
    packet_.Fill(kHeaderLongWrite, SpiCommand(kCmdSpiProgram, address), PacketForm::kLong);
    // The source is written after Fill zeroed the data area, and before the send computes the
    // checksum, so the checksum covers it.
    std::copy(source.begin(), source.end(), packet_.data().begin());
    return RunOnOpenDisk(handle, kCommandLimitMs);
}

CommandResult CommandChannel::SpiEraseSector(DiskHandle handle, std::uint32_t address) {
    packet_.Fill(kHeaderShortWrite, SpiCommand(kCmdSpiErase, address), PacketForm::kShort);
    return RunOnOpenDisk(handle, kCommandLimitMs);
}

CommandResult CommandChannel::AtaCommand(std::uint8_t feature, std::uint8_t drive,
                                         Sector destination) {
    packet_.Fill(kHeaderLongWrite, CommandBytes{kCmdAtaCommand, feature, drive, 0x00},
                 PacketForm::kLong);
    const SataFrame frame = BuildSataCommandFrame(feature);
    // The frame fills the first 20 of the 128 data bytes; the rest stay zero from Fill.
    std::copy(frame.begin(), frame.end(), packet_.data().begin());
    // ATA commands are limited by a count of 3 polls, not by milliseconds.
    return RunOnTarget(kAtaLimitPolls, destination);
}

CommandResult CommandChannel::AtaFetch(std::uint8_t feature, std::uint8_t drive, std::uint8_t part,
                                       Sector destination) {
    packet_.Fill(kHeaderShortRead, CommandBytes{kCmdAtaFetch, feature, drive, part},
                 PacketForm::kShort);
    return RunOnTarget(kAtaLimitPolls, destination);
}

}  // namespace raid::device
