/*
 * Tests for building command packets. CommandPacket::Fill sets a header, a four-byte command block
 * and the short or long form, and data() exposes the payload of the long form. StoreChecksum
 * writes a CRC-32 over the checksummed bytes, and BuildSectorSequence spells the packet as sector
 * numbers, with each region offset by its own base. The SATA frame builder and the check for which
 * codes use parameter registers are covered too.
 */
#include "device/command_packet.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "device/command_codes.hpp"
#include "device/crc32.hpp"

namespace raid::device {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Copies only the first n entries that BuildSectorSequence reports, because the rest of the
// fixed-size array is not part of the sequence.
std::vector<std::uint32_t> Sequence(const CommandPacket& packet) {
    SectorSequence sequence{};
    const std::size_t n = packet.BuildSectorSequence(sequence);
    return {sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(Crc32, MatchesTheIeeeCheckValue) {
    constexpr std::string_view kDigits = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kDigits.data());
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(Crc32({bytes, kDigits.size()}), 0xCBF43926u);
}

TEST(CommandPacket, ReadStatusPacketChecksumAndSectors) {
    CommandPacket packet;
    packet.Fill(kHeaderShortRead, {kCmdReadStatus, 0xCF, 0xDF, 0xEF}, PacketForm::kShort);
    packet.StoreChecksum();

    EXPECT_THAT(packet.bytes(),
                ElementsAre(0x43, 0x00, 0x71, 0x00, 0xA7, 0x00, 0xDF, 0x00, 0x00, 0x04, 0xEF, 0xFF,
                            0x17, 0xCF, 0xDF, 0xEF, 0x86, 0x08, 0x00, 0x97));
    EXPECT_EQ(packet.checksum(), 0x86080097u);
    // In the short form only every second header byte is sent, as the sector number itself; the
    // next four bytes get base 0x100, the command block gets 0x200 and the checksum gets 0x400.
    EXPECT_THAT(Sequence(packet),
                ElementsAre(0x43, 0x71, 0xA7, 0xDF, 0x100, 0x104, 0x1EF, 0x1FF, 0x217, 0x2CF, 0x2DF,
                            0x2EF, 0x486, 0x408, 0x400, 0x497));
}

TEST(CommandPacket, LongFormSpellsEveryDataByte) {
    CommandPacket packet;
    packet.Fill(kHeaderLongWrite, {kCmdSpiProgram, 0x01, 0x00, 0x02}, PacketForm::kLong);
    for (std::size_t i = 0; i < packet::kDataSize; ++i) {
        packet.data()[i] = static_cast<std::uint8_t>(i * 3);
    }
    packet.StoreChecksum();

    const auto sequence = Sequence(packet);
    ASSERT_EQ(sequence.size(), packet::kLongSequenceLength);
    for (std::size_t i = 0; i < packet::kDataSize; ++i) {
        // The command block fills sequence positions 8 to 11, so data byte i is at position 12 + i
        // with base 0x300.
        EXPECT_EQ(sequence[12 + i], 0x300 + ((i * 3) & 0xFF)) << "data byte " << i;
    }
    const std::uint32_t crc = Crc32(packet.bytes().first(packet::kLongChecksummed));
    EXPECT_EQ(packet.checksum(), crc);
    // The checksum is sent most significant byte first, each byte at base 0x400.
    EXPECT_THAT(std::vector<std::uint32_t>(sequence.end() - 4, sequence.end()),
                ElementsAre(0x400 + (crc >> 24), 0x400 + ((crc >> 16) & 0xFF),
                            0x400 + ((crc >> 8) & 0xFF), 0x400 + (crc & 0xFF)));
}

TEST(CommandPacket, RefillingAsShortDropsTheOldData) {
    CommandPacket packet;
    packet.Fill(kHeaderLongWrite, {kCmdAtaCommand, 0xEC, 0, 0}, PacketForm::kLong);
    packet.data()[0] = 0x27;
    packet.Fill(kHeaderShortRead, {kCmdProbe, 0xCF, 0xDF, 0xEF}, PacketForm::kShort);
    packet.StoreChecksum();
    // Refilling in the short form shrinks the packet to 20 bytes, so the earlier long data is
    // neither checksummed nor sent.
    EXPECT_EQ(packet.bytes().size(), 20u);
    EXPECT_EQ(Sequence(packet).size(), packet::kShortSequenceLength);
}

TEST(SataCommandFrame, IdentifyAndSmartFrames) {
    // The two frames differ only in bytes 2 and 3.
    EXPECT_THAT(BuildSataCommandFrame(kAtaIdentify),
                ElementsAreArray({0x27, 0x80, 0xEC, 0x00, 0x01, 0x4F, 0xC2, 0xE0, 0, 0,
                                  0,    0,    0x01, 0,    0,    0,    0,    0,    0, 0}));
    EXPECT_THAT(BuildSataCommandFrame(kSmartReadThresholds),
                ElementsAreArray({0x27, 0x80, 0xB0, 0xD1, 0x01, 0x4F, 0xC2, 0xE0, 0, 0,
                                  0,    0,    0x01, 0,    0,    0,    0,    0,    0, 0}));
}

TEST(CommandCodes, ParameterRegistersBelongToCodes76To78) {
    for (int code = 0; code < 256; ++code) {
        // Only 0x76, 0x77 and 0x78 out of all 256 codes carry parameter registers.
        EXPECT_EQ(UsesParameterRegisters(static_cast<std::uint8_t>(code)),
                  code == 0x76 || code == 0x77 || code == 0x78)
            << code;
    }
}

}  // namespace
}  // namespace raid::device
