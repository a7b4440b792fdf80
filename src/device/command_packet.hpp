#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace raid::device {

// Layout of a command packet (offsets from the packet's start). The checksum covers the
// signature, header, command bytes and, in the long form, the data.
namespace packet {
inline constexpr std::size_t kSignatureOffset = 0;
inline constexpr std::size_t kSignatureSize = 8;
inline constexpr std::size_t kHeaderOffset = 8;
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kCommandOffset = 12;
inline constexpr std::size_t kCommandSize = 4;
inline constexpr std::size_t kDataOffset = 16;
inline constexpr std::size_t kDataSize = 128;
inline constexpr std::size_t kChecksumSize = 4;
inline constexpr std::size_t kShortChecksummed = 16;
inline constexpr std::size_t kLongChecksummed = 144;
inline constexpr std::size_t kMaxPacketSize = kLongChecksummed + kChecksumSize;

// The signature: four 16-bit little-endian words.
inline constexpr std::array<std::uint16_t, 4> kSignatureWords{0x0043, 0x0071, 0x00A7, 0x00DF};

// Each part of the packet is read as sectors at its own base plus the byte value.
inline constexpr std::uint32_t kHeaderSectorBase = 0x100;
inline constexpr std::uint32_t kCommandSectorBase = 0x200;
inline constexpr std::uint32_t kDataSectorBase = 0x300;
inline constexpr std::uint32_t kChecksumSectorBase = 0x400;

// Entries of the sector sequence: 4 signature + 4 header + 4 command (+ 128 data) + 4 checksum.
inline constexpr std::size_t kShortSequenceLength = 16;
inline constexpr std::size_t kLongSequenceLength = 144;
}  // namespace packet

// Read between two equal consecutive sector numbers, and before every poll of the reply.
inline constexpr std::uint32_t kSeparatorSector = 0x5FFF;
// Where the controller places its reply.
inline constexpr std::uint32_t kReplySector = 0x11;

using PacketHeader = std::array<std::uint8_t, packet::kHeaderSize>;
inline constexpr PacketHeader kHeaderShortRead{0x00, 0x04, 0xEF, 0xFF};
inline constexpr PacketHeader kHeaderShortWrite{0x00, 0x05, 0xEF, 0xFF};
inline constexpr PacketHeader kHeaderLongWrite{0x01, 0x05, 0xEF, 0xFF};

using CommandBytes = std::array<std::uint8_t, packet::kCommandSize>;

enum class PacketForm : std::uint8_t { kShort, kLong };

using SectorSequence = std::array<std::uint32_t, packet::kLongSequenceLength>;

// The channel's one packet area: filled per command, checksummed, then spelled as sectors.
class CommandPacket {
  public:
    // Signature, header and command bytes; the data area is zeroed for the long form.
    void Fill(const PacketHeader& header, const CommandBytes& command, PacketForm form);
    std::span<std::uint8_t, packet::kDataSize> data() {
        return std::span<std::uint8_t, packet::kDataSize>(bytes_.data() + packet::kDataOffset,
                                                          packet::kDataSize);
    }

    // Computes the CRC over the checksummed bytes and stores it most significant byte first.
    void StoreChecksum();
    std::uint32_t checksum() const;

    PacketForm form() const { return form_; }
    std::size_t checksummed_size() const {
        return form_ == PacketForm::kLong ? packet::kLongChecksummed : packet::kShortChecksummed;
    }
    // The checksummed bytes followed by the checksum.
    std::span<const std::uint8_t> bytes() const {
        return std::span<const std::uint8_t>(bytes_.data(),
                                             checksummed_size() + packet::kChecksumSize);
    }

    // Spells the packet as sector numbers; returns how many entries were written (16 or 144).
    std::size_t BuildSectorSequence(SectorSequence& out) const;

  private:
    std::array<std::uint8_t, packet::kMaxPacketSize> bytes_{};
    PacketForm form_ = PacketForm::kShort;
};

}  // namespace raid::device
