/*
 * Checks how a reply sector is recognised and how its controller status becomes a command result.
 * A sector counts as a reply only when both markers come from the same entry of kMarkerPairs, and
 * that entry's index is the bridge type. A status byte outside the eight listed values becomes
 * 0xF4. ResultOfStatus treats 0x20 and 0x00 as done and keeps any other code as it is.
 */
#include "device/command_reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "device/command_result.hpp"

namespace raid::device {
namespace {

// Builds an otherwise zeroed sector with the two marker texts copied at their offsets; an empty
// text leaves that marker zeroed.
ReplySector WithMarkers(std::string_view a, std::string_view b) {
    ReplySector sector{};
    std::copy(a.begin(), a.end(), sector.begin() + reply::kMarkerAOffset);
    std::copy(b.begin(), b.end(), sector.begin() + reply::kMarkerBOffset);
    return sector;
}

TEST(MarkerPair, ValidOnlyWhenBothMarkersOfOnePairMatch) {
    const auto& p0 = kMarkerPairs[0];
    const auto& p1 = kMarkerPairs[1];
    EXPECT_EQ(MatchMarkerPair(WithMarkers(p0.a, p0.b)), BridgeType{0});
    EXPECT_EQ(MatchMarkerPair(WithMarkers(p1.a, p1.b)), BridgeType{1});
    EXPECT_EQ(MatchMarkerPair(WithMarkers(p0.a, p1.b)), std::nullopt);
    EXPECT_EQ(MatchMarkerPair(WithMarkers(p1.a, p0.b)), std::nullopt);
    EXPECT_EQ(MatchMarkerPair(WithMarkers(p0.a, "")), std::nullopt);

    ReplySector damaged = WithMarkers(p0.a, p0.b);
    // A single flipped bit, fifteen bytes into marker B, is enough to reject an otherwise matching
    // pair.
    damaged[reply::kMarkerBOffset + 15] ^= 0x01;
    EXPECT_EQ(MatchMarkerPair(damaged), std::nullopt);
}

TEST(ControllerStatus, KnownValuesPassAndOthersBecomeF4) {
    for (int raw = 0; raw < 256; ++raw) {
        const bool known = raw == 0x00 || raw == 0x10 || raw == 0x20 || raw == 0xC0 ||
                           raw == 0xD0 || raw == 0xE0 || raw == 0xF0 || raw == 0xFF;
        EXPECT_EQ(MapControllerStatus(static_cast<std::uint8_t>(raw)), known ? raw : 0xF4) << raw;
    }
}

TEST(ControllerStatus, SuccessAndZeroAreDone) {
    EXPECT_EQ(ResultOfStatus(0x20), CommandResult::kDone);
    EXPECT_EQ(ResultOfStatus(0x00), CommandResult::kDone);
    // An unknown status such as 0x30 is first mapped to 0xF4 and then stays 0xF4 as the result
    // code.
    EXPECT_EQ(Code(ResultOfStatus(MapControllerStatus(0x30))), 0xF4);
    EXPECT_EQ(Code(ResultOfStatus(0xC0)), 0xC0);
}

}  // namespace
}  // namespace raid::device
