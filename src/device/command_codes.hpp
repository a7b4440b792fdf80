#pragma once

#include <array>
#include <cstdint>

#include "device/command_packet.hpp"

namespace raid::device {

// Command codes of the controller (byte c0 of a packet).
inline constexpr std::uint8_t kCmdProbe = 0x10;
inline constexpr std::uint8_t kCmdReadInfo = 0x11;
inline constexpr std::uint8_t kCmdReadProgress = 0x15;
inline constexpr std::uint8_t kCmdReadStatus = 0x17;
inline constexpr std::uint8_t kCmdSpiRead = 0x20;
inline constexpr std::uint8_t kCmdSpiErase = 0x23;
inline constexpr std::uint8_t kCmdSpiProgram = 0x25;
inline constexpr std::uint8_t kCmdBuzzerMuteOn = 0x70;
inline constexpr std::uint8_t kCmdBuzzerMuteOff = 0x71;
// Four codes, one per backup period offered: off, first, second and third preset.
inline constexpr std::uint8_t kCmdSetBackupPeriodFirst = 0x72;
inline constexpr std::uint8_t kCmdSetBackupPeriodLast = 0x75;
inline constexpr std::uint8_t kCmdSetParameter = 0x78;
inline constexpr std::uint8_t kCmdAtaCommand = 0xB1;
inline constexpr std::uint8_t kCmdAtaFetch = 0xB2;

// Operands of commands that take none.
inline constexpr std::array<std::uint8_t, 3> kFillerOperands{0xCF, 0xDF, 0xEF};
// Operand c1 of the SPI commands.
inline constexpr std::uint8_t kSpiOperand = 0x01;

// Sub-codes of the set-parameter command (in p1).
inline constexpr std::uint8_t kParamCapabilities = 0x33;
inline constexpr std::uint8_t kParamBackupPeriod = 0x02;

// ATA features passed through CmdAtaCommand and CmdAtaFetch.
inline constexpr std::uint8_t kAtaIdentify = 0xEC;
inline constexpr std::uint8_t kAtaSmart = 0xB0;
inline constexpr std::uint8_t kSmartReadData = 0xD0;
inline constexpr std::uint8_t kSmartReadThresholds = 0xD1;

// Codes whose operands are the parameter registers rather than the filler; the rule belongs
// to the code, whoever sends it.
constexpr bool UsesParameterRegisters(std::uint8_t code) {
    return code >= 0x76 && code <= 0x78;
}

// The controller wants this pause between two commands.
inline constexpr std::uint32_t kCommandPauseMs = 200;

// Waiting limits: 10 or more is milliseconds, below 10 a number of polls.
inline constexpr std::uint32_t kProbeLimitMs = 1000;
inline constexpr std::uint32_t kCommandLimitMs = 3000;
inline constexpr std::uint32_t kAtaLimitPolls = 3;
inline constexpr std::uint32_t kLimitPollsBelow = 10;

// The SPI commands address the flash in 128-byte blocks.
inline constexpr std::uint32_t kSpiBlockShift = 7;
// A command carries its block number in two bytes.
inline constexpr std::uint32_t kSpiBlockNumberBits = 16;

// The Serial ATA Register Host-to-Device frame carried in CmdAtaCommand's data.
inline constexpr std::size_t kSataFrameSize = 20;
using SataFrame = std::array<std::uint8_t, kSataFrameSize>;
constexpr SataFrame BuildSataCommandFrame(std::uint8_t feature) {
    const bool identify = feature == kAtaIdentify;
    return SataFrame{0x27,
                     0x80,
                     identify ? kAtaIdentify : kAtaSmart,
                     identify ? std::uint8_t{0x00} : feature,
                     0x01,
                     0x4F,
                     0xC2,
                     0xE0,
                     0x00,
                     0x00,
                     0x00,
                     0x00,
                     0x01,
                     0x00,
                     0x00,
                     0x00,
                     0x00,
                     0x00,
                     0x00,
                     0x00};
}

}  // namespace raid::device
