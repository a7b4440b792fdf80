#pragma once

// The fewest sector reads a command can cost, worked out from the packet format alone, so that
// a fault in the console's own packet or sequence building shows against it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/crc32.hpp"

namespace raid::bench {

// The checksummed packet: signature, header, command bytes, data (long form), then the CRC.
inline constexpr std::array<std::uint16_t, 4> kSignatureWords{0x43, 0x71, 0xA7, 0xDF};
inline constexpr std::array<std::uint8_t, 4> kHeaderShort{0x00, 0x04, 0xEF, 0xFF};
inline constexpr std::array<std::uint8_t, 4> kHeaderLong{0x01, 0x05, 0xEF, 0xFF};
inline constexpr std::size_t kLongDataSize = 128;
inline constexpr std::size_t kChecksumSize = 4;

// The sector number of each packet entry: the signature words as they are, every other byte
// added to the base of its part.
inline constexpr std::uint32_t kHeaderBase = 0x100;
inline constexpr std::uint32_t kCommandBase = 0x200;
inline constexpr std::uint32_t kDataBase = 0x300;
inline constexpr std::uint32_t kChecksumBase = 0x400;

// Two equal neighbours in the sequence are kept apart by one separator read; each poll reads
// the separator and then the reply sector.
inline constexpr std::uint64_t kReadsPerSeparator = 1;
inline constexpr std::uint64_t kReadsPerPoll = 2;

// The operands of commands that take none.
inline constexpr std::array<std::uint8_t, 3> kFiller{0xCF, 0xDF, 0xEF};

struct Packet {
    std::array<std::uint8_t, 4> header;
    std::array<std::uint8_t, 4> command;
    std::span<const std::uint8_t> data = {};  // empty in the short form
};

// A short command with the filler for operands.
inline Packet ShortWithFiller(std::uint8_t code) {
    return {kHeaderShort, {code, kFiller[0], kFiller[1], kFiller[2]}};
}

// Reads of a command whose reply is valid at poll number `polls`.
inline std::uint64_t CommandReads(const Packet& packet, std::uint64_t polls = 1) {
    std::vector<std::uint8_t> checksummed;
    for (const std::uint16_t word : kSignatureWords) {
        checksummed.push_back(static_cast<std::uint8_t>(word & 0xFF));
        checksummed.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    checksummed.insert(checksummed.end(), packet.header.begin(), packet.header.end());
    checksummed.insert(checksummed.end(), packet.command.begin(), packet.command.end());
    checksummed.insert(checksummed.end(), packet.data.begin(), packet.data.end());
    const std::uint32_t crc = sim::Crc32(checksummed);

    std::vector<std::uint32_t> sectors(kSignatureWords.begin(), kSignatureWords.end());
    const auto add = [&sectors](std::uint32_t base, std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) {
            sectors.push_back(base + b);
        }
    };
    add(kHeaderBase, packet.header);
    add(kCommandBase, packet.command);
    add(kDataBase, packet.data);
    for (std::size_t i = 0; i < kChecksumSize; ++i) {  // most significant byte first
        sectors.push_back(kChecksumBase + ((crc >> (8 * (kChecksumSize - 1 - i))) & 0xFF));
    }

    std::uint64_t reads = sectors.size() + polls * kReadsPerPoll;
    for (std::size_t i = 1; i < sectors.size(); ++i) {
        reads += sectors[i] == sectors[i - 1] ? kReadsPerSeparator : 0;
    }
    return reads;
}

}  // namespace raid::bench
