/*
 * Recognises command packets in the sequence of sector numbers read from the enclosure disk, using
 * a stage machine fed one sector at a time. Feed drops separators and repeats, starts a packet on
 * the first signature sector, and passes every other sector to Advance. Advance matches each
 * stage's expected sectors and turns sectors in a byte range into header, command, data and
 * checksum bytes. A sector that does not fit abandons the packet, and the last checksum byte
 * triggers a CRC-32 check over everything received.
 */
#include "sim/packet_decoder.hpp"

#include <algorithm>

#include "sim/byte_fields.hpp"
#include "sim/crc32.hpp"

namespace raid::sim {

DecodeStep PacketDecoder::Feed(std::uint32_t sector) {
    if (sector == wire::kSeparatorSector) {
        // Forgetting the previous sector lets the next read of the same number count again, which
        // is how a packet carries two equal bytes in a row.
        previous_.reset();
        return DecodeStep::kIgnored;
    }
    // Repeats are dropped before any stage check, so they neither advance nor abandon a packet.
    if (previous_ == sector) {
        return DecodeStep::kIgnored;
    }
    previous_ = sector;
    if (stage_ == Stage::kIdle) {
        return sector == wire::kSignatureSectors[0] ? Start() : DecodeStep::kIgnored;
    }
    return Advance(sector);
}

void PacketDecoder::Reset() {
    stage_ = Stage::kIdle;
    index_ = 0;
    previous_.reset();
}

DecodeStep PacketDecoder::Start() {
    // Clearing packet_ here means packet() keeps a completed packet only until the next kStarted.
    packet_ = CommandPacket{};
    stage_ = Stage::kSignature;
    index_ = 1;
    return DecodeStep::kStarted;
}

DecodeStep PacketDecoder::Abandon(std::uint32_t sector) {
    ++abandoned_;
    stage_ = Stage::kIdle;
    index_ = 0;
    // A first signature sector that breaks a packet also starts the next one, so that read is not
    // lost.
    return sector == wire::kSignatureSectors[0] ? Start() : DecodeStep::kAbandoned;
}

std::optional<std::uint8_t> PacketDecoder::ByteAt(std::uint32_t sector, std::uint32_t base) {
    // For example, base + 0x41 yields byte 0x41, and sectors outside base .. base +
    // kByteSectorSpan - 1 yield nothing.
    if (sector < base || sector >= base + wire::kByteSectorSpan) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(sector - base);
}

DecodeStep PacketDecoder::Advance(std::uint32_t sector) {
    switch (stage_) {
        case Stage::kSignature:
            if (sector != wire::kSignatureSectors[index_]) {
                return Abandon(sector);
            }
            if (++index_ == wire::kSignatureSectors.size()) {
                stage_ = Stage::kHeader;
                index_ = 0;
            }
            return DecodeStep::kContinued;
        case Stage::kHeader: {
            const auto byte = ByteAt(sector, wire::kHeaderBase);
            // Header byte 0 decides the form; any other value leaves the length unknown.
            if (!byte || (index_ == 0 && *byte != wire::kShortForm && *byte != wire::kLongForm)) {
                return Abandon(sector);
            }
            packet_.header[index_] = *byte;
            if (++index_ == wire::kHeaderBytes) {
                // The form is fixed only once all header bytes have arrived, and it decides
                // whether the data stage follows the command.
                packet_.long_form = packet_.header[0] == wire::kLongForm;
                stage_ = Stage::kCommand;
                index_ = 0;
            }
            return DecodeStep::kContinued;
        }
        case Stage::kCommand: {
            const auto byte = ByteAt(sector, wire::kCommandBase);
            if (!byte) {
                return Abandon(sector);
            }
            packet_.command[index_] = *byte;
            if (++index_ == wire::kCommandBytes) {
                stage_ = packet_.long_form ? Stage::kData : Stage::kChecksum;
                index_ = 0;
            }
            return DecodeStep::kContinued;
        }
        case Stage::kData: {
            const auto byte = ByteAt(sector, wire::kDataBase);
            if (!byte) {
                return Abandon(sector);
            }
            packet_.data[index_] = *byte;
            if (++index_ == wire::kDataBytes) {
                stage_ = Stage::kChecksum;
                index_ = 0;
            }
            return DecodeStep::kContinued;
        }
        case Stage::kChecksum: {
            const auto byte = ByteAt(sector, wire::kChecksumBase);
            if (!byte) {
                return Abandon(sector);
            }
            checksum_[index_] = *byte;
            if (++index_ < wire::kChecksumBytes) {
                return DecodeStep::kContinued;
            }
            // The stage returns to idle before the check, so a bad checksum leaves the decoder
            // ready for a new packet without counting as abandoned.
            stage_ = Stage::kIdle;
            index_ = 0;
            return ChecksumMatches() ? DecodeStep::kCompleted : DecodeStep::kBadChecksum;
        }
        case Stage::kIdle:
            // Not reached from Feed, which handles the idle stage itself.
            break;
    }
    return DecodeStep::kIgnored;
}

bool PacketDecoder::ChecksumMatches() const {
    std::array<std::uint8_t, wire::kLongPacketBytes> bytes{};
    auto out = bytes.begin();
    for (const std::uint32_t word : wire::kSignatureSectors) {
        *out++ = static_cast<std::uint8_t>(word);
        *out++ = static_cast<std::uint8_t>(word >> 8);
    }
    out = std::copy(packet_.header.begin(), packet_.header.end(), out);
    out = std::copy(packet_.command.begin(), packet_.command.end(), out);
    if (packet_.long_form) {
        out = std::copy(packet_.data.begin(), packet_.data.end(), out);
    }
    const auto length = static_cast<std::size_t>(out - bytes.begin());
    const std::uint32_t crc = Crc32(std::span<const std::uint8_t>(bytes.data(), length));
    // The four checksum bytes, read most significant first, must equal the computed CRC.
    return crc == GetBigEndian(checksum_);
}

}  // namespace raid::sim
