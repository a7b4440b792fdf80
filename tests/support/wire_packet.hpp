#pragma once

// A command packet encoder written from the wire format, not the console's: the sector numbers
// that spell a packet, for tests and benchmarks to hold the console's own encoding against.

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "sim/crc32.hpp"

namespace raid::sim::testing {

using Bytes4 = std::array<std::uint8_t, 4>;

inline constexpr std::uint32_t kSeparator = 0x5FFF;
inline constexpr std::uint32_t kReply = 0x11;
inline constexpr Bytes4 kQueryHeader = {0x00, 0x04, 0xEF, 0xFF};
inline constexpr Bytes4 kEraseHeader = {0x00, 0x05, 0xEF, 0xFF};
inline constexpr Bytes4 kLongHeader = {0x01, 0x05, 0xEF, 0xFF};

struct Packet {
    Bytes4 header = kQueryHeader;
    Bytes4 command{};
    std::vector<std::uint8_t> data;  // 128 bytes in the long form
};

inline Packet ShortPacket(std::uint8_t code, std::uint8_t c1 = 0xCF, std::uint8_t c2 = 0xDF,
                          std::uint8_t c3 = 0xEF) {
    return Packet{kQueryHeader, {code, c1, c2, c3}, {}};
}

inline Packet LongPacket(std::uint8_t code, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3,
                         std::vector<std::uint8_t> data) {
    data.resize(128);
    return Packet{kLongHeader, {code, c1, c2, c3}, std::move(data)};
}

// The SATA register frame of an ATA command: IDENTIFY for 0xEC, else SMART with the feature.
inline std::vector<std::uint8_t> AtaFrame(std::uint8_t feature) {
    std::vector<std::uint8_t> data(128, 0);
    const std::uint8_t command = feature == 0xEC ? 0xEC : 0xB0;
    const std::uint8_t feature_byte = feature == 0xEC ? 0x00 : feature;
    const std::uint8_t frame[20] = {0x27, 0x80, command, feature_byte, 0x01, 0x4F, 0xC2, 0xE0, 0,
                                    0,    0,    0,       0x01};
    std::copy(std::begin(frame), std::end(frame), data.begin());
    return data;
}

// The checksummed bytes and their CRC, most significant byte first.
inline std::uint32_t PacketCrc(const Packet& packet) {
    std::vector<std::uint8_t> bytes = {0x43, 0x00, 0x71, 0x00, 0xA7, 0x00, 0xDF, 0x00};
    bytes.insert(bytes.end(), packet.header.begin(), packet.header.end());
    bytes.insert(bytes.end(), packet.command.begin(), packet.command.end());
    bytes.insert(bytes.end(), packet.data.begin(), packet.data.end());
    return Crc32(bytes);
}

// The sector numbers that spell the packet; with separators, 0x5FFF sits between equal
// neighbours.
inline std::vector<std::uint32_t> Sectors(const Packet& packet, bool separators = true,
                                          std::uint32_t crc_xor = 0) {
    std::vector<std::uint32_t> plain = {0x43, 0x71, 0xA7, 0xDF};
    for (const std::uint8_t b : packet.header) {
        plain.push_back(0x100 + b);
    }
    for (const std::uint8_t b : packet.command) {
        plain.push_back(0x200 + b);
    }
    for (const std::uint8_t b : packet.data) {
        plain.push_back(0x300 + b);
    }
    const std::uint32_t crc = PacketCrc(packet) ^ crc_xor;
    for (const int shift : {24, 16, 8, 0}) {
        plain.push_back(0x400 + ((crc >> shift) & 0xFF));
    }
    std::vector<std::uint32_t> sectors;
    for (const std::uint32_t s : plain) {
        if (separators && !sectors.empty() && sectors.back() == s) {
            sectors.push_back(kSeparator);
        }
        sectors.push_back(s);
    }
    return sectors;
}

}  // namespace raid::sim::testing
