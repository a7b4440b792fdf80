#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace raid::device {

// The 512-byte sector the controller answers in, framed by two 16-byte markers.
namespace reply {
inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kMarkerSize = 16;
inline constexpr std::size_t kMarkerAOffset = 0;
inline constexpr std::size_t kMarkerBOffset = 496;
inline constexpr std::size_t kStatusOffset = 48;
// ATA commands echo their command code and first operand here.
inline constexpr std::size_t kAtaEchoCodeOffset = 76;
inline constexpr std::size_t kAtaEchoOperandOffset = 77;
// SPI reads and ATA fetches carry 128 data bytes here.
inline constexpr std::size_t kDataOffset = 80;
inline constexpr std::size_t kDataSize = 128;
// The set-parameter command echoes its code and first operand, then answers.
inline constexpr std::size_t kParamEchoCodeOffset = 81;
inline constexpr std::size_t kParamEchoOperandOffset = 82;
inline constexpr std::size_t kParamAnswerOffset = 83;
}  // namespace reply

using ReplySector = std::array<std::uint8_t, reply::kSize>;

// Which marker pair the enclosure answers with: 0 or 1.
using BridgeType = std::uint8_t;

struct MarkerPair {
    std::string_view a;
    std::string_view b;
};

inline constexpr std::array<MarkerPair, 2> kMarkerPairs{{
    {"__TOLVANE3301C__", "__DUALSATARD01__"},
    {"__BRIDGEUSB09A__", "_PORTEXPANDER04_"},
}};

// A reply is valid only when both markers belong to the same pair; returns that pair.
std::optional<BridgeType> MatchMarkerPair(std::span<const std::uint8_t, reply::kSize> sector);
// True when the sector carries any one known marker in its place, valid pair or not: something
// on the disk speaks the reply format.
bool CarriesKnownMarker(std::span<const std::uint8_t, reply::kSize> sector);

}  // namespace raid::device
