#pragma once

// Test-local tools for the simulated enclosure: a packet encoder written from the wire format
// (not the console's), and a bench that reads sectors of one simulated disk in virtual time.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "device/scsi_request.hpp"
#include "platform/clock.hpp"
#include "sim/crc32.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"

namespace raid::sim::testing {

using Sector = std::array<std::uint8_t, 512>;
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

inline bool HasText(const Sector& sector, std::size_t at, std::string_view text) {
    return std::equal(text.begin(), text.end(), sector.begin() + static_cast<std::ptrdiff_t>(at));
}

// Which marker pair frames the sector, if any.
inline std::optional<int> MarkerPair(const Sector& sector) {
    if (HasText(sector, 0, "__TOLVANE3301C__") && HasText(sector, 496, "__DUALSATARD01__")) {
        return 0;
    }
    if (HasText(sector, 0, "__BRIDGEUSB09A__") && HasText(sector, 496, "_PORTEXPANDER04_")) {
        return 1;
    }
    return std::nullopt;
}

inline std::uint64_t BigEndian(const Sector& sector, std::size_t at, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        value = value << 8 | sector[at + i];
    }
    return value;
}

inline std::uint64_t LittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

// Reads an ATA string field back into text.
inline std::string AtaText(std::span<const std::uint8_t> field) {
    std::string text(field.size(), ' ');
    for (std::size_t i = 0; i < field.size(); ++i) {
        text[i] = static_cast<char>(field[i ^ 1]);
    }
    return text;
}

// One simulated disk opened in virtual time, its request record on.
class Bench {
  public:
    explicit Bench(const Scenario& scenario = DefaultScenario(), std::uint8_t drive = 1)
        : disks(scenario, clock), drive_(drive) {
        disks.set_recording(true);
        Reopen();
    }

    void Reopen() {
        const device::OpenResult open = disks.Open(device::PhysicalDrive(drive_));
        handle = open.handle;
    }

    bool Read(std::uint32_t lba, Sector& out) {
        return !disks.Execute(handle, device::ScsiRequest::Read10(lba, 1), out).has_value();
    }
    bool Read(std::uint32_t lba) { return Read(lba, scratch_); }

    bool Send(const std::vector<std::uint32_t>& sectors) {
        for (const std::uint32_t s : sectors) {
            if (!Read(s)) {
                return false;
            }
        }
        return true;
    }

    // One poll: separator, then the reply sector; the sector when a marker pair frames it.
    std::optional<Sector> Poll() {
        Sector sector{};
        Read(kSeparator);
        if (!Read(kReply, sector) || !MarkerPair(sector)) {
            return std::nullopt;
        }
        return sector;
    }

    std::optional<Sector> Command(const Packet& packet) {
        if (!Send(Sectors(packet))) {
            return std::nullopt;
        }
        return Poll();
    }

    // The reply of a command that must be answered.
    Sector Answer(const Packet& packet) {
        const auto reply = Command(packet);
        EXPECT_TRUE(reply.has_value())
            << "no reply to command 0x" << std::hex << int{packet.command[0]};
        return reply.value_or(Sector{});
    }

    platform::VirtualClock clock;
    SimulatedDisks disks;
    device::DiskHandle handle = device::kInvalidDisk;

  private:
    std::uint8_t drive_;
    Sector scratch_{};
};

}  // namespace raid::sim::testing
