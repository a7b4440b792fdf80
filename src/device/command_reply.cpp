/*
 * Recognises a controller reply by fixed text markers at two offsets of the reply sector.
 */
#include "device/command_reply.hpp"

#include <algorithm>

namespace raid::device {

namespace {
bool MarkerAt(std::span<const std::uint8_t, reply::kSize> sector, std::size_t offset,
              std::string_view marker) {
    // Compares byte values for the marker's length only; nothing after the marker is checked.
    return std::equal(marker.begin(), marker.end(), sector.begin() + offset,
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}
}  // namespace

// Both markers of the same pair must match; the pair's index in kMarkerPairs becomes the bridge
// type, and the first matching pair wins.
std::optional<BridgeType> MatchMarkerPair(std::span<const std::uint8_t, reply::kSize> sector) {
    for (std::size_t pair = 0; pair < kMarkerPairs.size(); ++pair) {
        if (MarkerAt(sector, reply::kMarkerAOffset, kMarkerPairs[pair].a) &&
            MarkerAt(sector, reply::kMarkerBOffset, kMarkerPairs[pair].b)) {
            return static_cast<BridgeType>(pair);
        }
    }
    return std::nullopt;
}

// Looser than MatchMarkerPair: either marker of any pair is enough, and the two need not come from
// the same pair.
bool CarriesKnownMarker(std::span<const std::uint8_t, reply::kSize> sector) {
    return std::any_of(kMarkerPairs.begin(), kMarkerPairs.end(), [&](const MarkerPair& pair) {
        return MarkerAt(sector, reply::kMarkerAOffset, pair.a) ||
               MarkerAt(sector, reply::kMarkerBOffset, pair.b);
    });
}

}  // namespace raid::device
