#pragma once

// Test-local tools for the simulated enclosure: reply readers, and a bench that sends packets
// (see support/wire_packet.hpp) and reads sectors of one simulated disk in virtual time.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "device/scsi_request.hpp"
#include "platform/clock.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "support/wire_packet.hpp"

namespace raid::sim::testing {

using Sector = std::array<std::uint8_t, 512>;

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

// The flash commands for a block number: read, erase of its sector, program.
inline Packet SpiRead(std::uint16_t block) {
    return ShortPacket(0x20, 0x01, static_cast<std::uint8_t>(block >> 8),
                       static_cast<std::uint8_t>(block));
}

inline Packet SpiErase(std::uint16_t block) {
    Packet packet = ShortPacket(0x23, 0x01, static_cast<std::uint8_t>(block >> 8),
                                static_cast<std::uint8_t>(block));
    packet.header = testing::kEraseHeader;
    return packet;
}

inline Packet SpiProgram(std::uint16_t block, std::vector<std::uint8_t> data) {
    return LongPacket(0x25, 0x01, static_cast<std::uint8_t>(block >> 8),
                      static_cast<std::uint8_t>(block), std::move(data));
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
