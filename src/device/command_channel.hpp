#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "device/command_packet.hpp"
#include "device/command_reply.hpp"
#include "device/command_result.hpp"
#include "device/command_target.hpp"
#include "device/disk_transport.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"

namespace raid::device {

// The controller's command channel: a command packet is sent as a sequence of sector reads,
// and the reply is polled from the reply sector until it carries a valid marker pair. One
// packet area and one reply buffer serve every command; nothing is allocated per command.
// Not re-entrant: its owner keeps callers apart.
class CommandChannel {
  public:
    using Block = std::span<std::uint8_t, reply::kDataSize>;
    using ConstBlock = std::span<const std::uint8_t, reply::kDataSize>;
    using Sector = std::span<std::uint8_t, reply::kSize>;

    CommandChannel(DiskTransport& transport, platform::Clock& clock, platform::MessagePump& pump,
                   const CommandTarget& target)
        : transport_(transport), clock_(clock), pump_(pump), target_(target) {}

    // The parameter registers that codes 0x76-0x78 send as operands.
    void SetCommandParameters(std::uint8_t command, std::uint8_t p1, std::uint8_t p2,
                              std::uint8_t p3);

    // A short command to the target disk, opened and closed here. The whole reply buffer is
    // copied to `destination` once the packet went out, whatever the result.
    CommandResult ExecuteCommand(std::uint8_t code, Sector destination);

    // Flash commands on a disk the caller opened, at a flash byte address.
    CommandResult SpiReadBlock(DiskHandle handle, std::uint32_t address, Block destination);
    CommandResult SpiProgramBlock(DiskHandle handle, std::uint32_t address, ConstBlock source);
    CommandResult SpiEraseSector(DiskHandle handle, std::uint32_t address);

    // ATA pass-through to drive 0 or 1 behind the controller, on the target disk.
    CommandResult AtaCommand(std::uint8_t feature, std::uint8_t drive, Sector destination);
    CommandResult AtaFetch(std::uint8_t feature, std::uint8_t drive, std::uint8_t part,
                           Sector destination);

    // The two halves of every command, on an open disk.
    CommandResult SendCommandPacket(DiskHandle handle);
    CommandResult AwaitReply(DiskHandle handle, std::uint32_t limit);

    // Last kept controller status and marker pair, and the reply buffer as read last.
    std::uint8_t controller_status() const { return controller_status_; }
    BridgeType bridge_type() const { return bridge_type_; }
    const ReplySector& reply() const { return reply_; }
    const CommandPacket& packet() const { return packet_; }

    // "0xF1 the read of the reply sector failed: reading sector 0x... : Input/output error":
    // the result in words, with the disk's error behind a failed read (0xF1, 0xFF) of the
    // last command.
    std::string DescribeFailure(CommandResult result) const;

  private:
    CommandResult RunOnOpenDisk(DiskHandle handle, std::uint32_t limit);
    CommandResult RunOnTarget(std::uint32_t limit, Sector destination);
    // Keeps the disk's error for a failed read and returns `result`.
    CommandResult ReadFailed(CommandResult result);

    DiskTransport& transport_;
    platform::Clock& clock_;
    platform::MessagePump& pump_;
    const CommandTarget& target_;

    CommandPacket packet_;
    SectorSequence sequence_{};
    ReplySector reply_{};
    std::array<std::uint8_t, 4> parameters_{};
    std::uint8_t controller_status_ = 0;
    BridgeType bridge_type_ = 0;
    std::string disk_error_;  // behind the last failed read of the channel
};

}  // namespace raid::device
