#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/wire_format.hpp"

namespace raid::sim {

// One command packet as the controller received it.
struct CommandPacket {
    wire::Header header{};
    std::array<std::uint8_t, wire::kCommandBytes> command{};
    std::array<std::uint8_t, wire::kDataBytes> data{};  // zero in the short form
    bool long_form = false;

    std::uint8_t code() const { return command[0]; }
};

// What one sector read did to the packet being received.
enum class DecodeStep {
    kIgnored,      // not part of a packet: a separator, a repeat, or a read outside a packet
    kStarted,      // the first signature sector: a new packet begins (and any packet
                   // still being received is abandoned)
    kContinued,    // the expected next sector of the packet
    kAbandoned,    // a sector that does not fit: the packet so far is dropped
    kCompleted,    // the last checksum sector, and the checksum matched: packet() holds it
    kBadChecksum,  // the last checksum sector, but the checksum did not match
};

// Watches the stream of sector numbers read from the enclosure disk and recognises command
// packets: four signature sectors, four header sectors, four command sectors, 128 data
// sectors in the long form, four checksum sectors. The controller sees a sector number only
// when it differs from the one read before; the separator sector in between lets the same
// number count twice.
class PacketDecoder {
  public:
    DecodeStep Feed(std::uint32_t sector);

    // The last completed packet; meaningful after Feed returned kCompleted.
    const CommandPacket& packet() const { return packet_; }
    // True while a packet has begun and not yet ended.
    bool receiving() const { return stage_ != Stage::kIdle; }
    // Packets dropped part-way because a sector did not fit.
    std::uint64_t abandoned() const { return abandoned_; }
    void Reset();

  private:
    enum class Stage { kIdle, kSignature, kHeader, kCommand, kData, kChecksum };

    DecodeStep Start();
    DecodeStep Abandon(std::uint32_t sector);
    DecodeStep Advance(std::uint32_t sector);
    // The byte carried by `sector` when it lies in the 256 sectors from `base`.
    static std::optional<std::uint8_t> ByteAt(std::uint32_t sector, std::uint32_t base);
    bool ChecksumMatches() const;

    Stage stage_ = Stage::kIdle;
    std::size_t index_ = 0;  // position within the current stage
    std::optional<std::uint32_t> previous_;
    std::uint64_t abandoned_ = 0;
    CommandPacket packet_;
    std::array<std::uint8_t, wire::kChecksumBytes> checksum_{};
};

}  // namespace raid::sim
