/*
 * Lays out, checksums and spells a controller command packet in one fixed array. Fill writes the
 * signature, header and command and sets the form. StoreChecksum appends a CRC after the covered
 * bytes, and BuildSectorSequence turns each byte into a sector number. Fill must come first, since
 * the checksum's position and the sequence length both follow the form it sets.
 */
#include "device/command_packet.hpp"

#include <algorithm>

#include "device/crc32.hpp"

namespace raid::device {

void CommandPacket::Fill(const PacketHeader& header, const CommandBytes& command, PacketForm form) {
    form_ = form;
    // Each word is stored low byte first: 0x00A7 gives bytes 0xA7, 0x00.
    for (std::size_t i = 0; i < packet::kSignatureWords.size(); ++i) {
        bytes_[packet::kSignatureOffset + 2 * i] =
            static_cast<std::uint8_t>(packet::kSignatureWords[i] & 0xFF);
        bytes_[packet::kSignatureOffset + 2 * i + 1] =
            static_cast<std::uint8_t>(packet::kSignatureWords[i] >> 8);
    }
    std::copy(header.begin(), header.end(), bytes_.begin() + packet::kHeaderOffset);
    std::copy(command.begin(), command.end(), bytes_.begin() + packet::kCommandOffset);
    // The short form leaves old data bytes in place; they fall outside its checksum and its
    // sequence.
    if (form == PacketForm::kLong) {
        std::fill_n(bytes_.begin() + packet::kDataOffset, packet::kDataSize, std::uint8_t{0});
    }
}

void CommandPacket::StoreChecksum() {
    const std::size_t size = checksummed_size();
    const std::uint32_t crc = Crc32(std::span<const std::uint8_t>(bytes_.data(), size));
    // Stored right after the covered bytes, at offset 16 in the short form and 144 in the long
    // form.
    bytes_[size] = static_cast<std::uint8_t>(crc >> 24);
    bytes_[size + 1] = static_cast<std::uint8_t>(crc >> 16);
    bytes_[size + 2] = static_cast<std::uint8_t>(crc >> 8);
    bytes_[size + 3] = static_cast<std::uint8_t>(crc);
}

std::uint32_t CommandPacket::checksum() const {
    const std::size_t at = checksummed_size();
    return static_cast<std::uint32_t>(bytes_[at]) << 24 |
           static_cast<std::uint32_t>(bytes_[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 8 | bytes_[at + 3];
}

std::size_t CommandPacket::BuildSectorSequence(SectorSequence& out) const {
    std::size_t n = 0;
    // The signature entries are the word values themselves, not a base plus a byte.
    for (const std::uint16_t word : packet::kSignatureWords) {
        out[n++] = word;
    }
    const auto spell = [&](std::size_t offset, std::size_t size, std::uint32_t base) {
        for (std::size_t i = 0; i < size; ++i) {
            // Example: command byte 0x11 becomes sector 0x211, and checksum byte 0x9C becomes
            // 0x49C.
            out[n++] = base + bytes_[offset + i];
        }
    };
    spell(packet::kHeaderOffset, packet::kHeaderSize, packet::kHeaderSectorBase);
    spell(packet::kCommandOffset, packet::kCommandSize, packet::kCommandSectorBase);
    if (form_ == PacketForm::kLong) {
        spell(packet::kDataOffset, packet::kDataSize, packet::kDataSectorBase);
    }
    spell(checksummed_size(), packet::kChecksumSize, packet::kChecksumSectorBase);
    return n;
}

}  // namespace raid::device
