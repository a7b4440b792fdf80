// The controller's packet decoder fed with sector numbers built by hand from the wire format.
#include "sim/packet_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string_view>

#include "sim/crc32.hpp"
#include "sim_test_bench.hpp"

namespace raid::sim {
namespace {

using testing::LongPacket;
using testing::Sectors;
using testing::ShortPacket;

// Feeds the sectors and returns the last step.
DecodeStep FeedAll(PacketDecoder& decoder, const std::vector<std::uint32_t>& sectors) {
    DecodeStep step = DecodeStep::kIgnored;
    for (const std::uint32_t s : sectors) {
        step = decoder.Feed(s);
    }
    return step;
}

TEST(SimCrc32, MatchesTheIeeeCheckValue) {
    constexpr std::string_view kDigits = "123456789";
    const std::vector<std::uint8_t> bytes(kDigits.begin(), kDigits.end());
    EXPECT_EQ(Crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(Crc32({}), 0u);
}

// The read-status packet, written out sector by sector: signature, header 00 04 EF FF,
// command 17 CF DF EF, checksum 0x86080097 most significant byte first.
TEST(SimPacketDecoder, RecognisesAShortPacketWrittenOutByHand) {
    const std::vector<std::uint32_t> sectors = {0x43,  0x71,  0xA7,  0xDF,  0x100, 0x104,
                                                0x1EF, 0x1FF, 0x217, 0x2CF, 0x2DF, 0x2EF,
                                                0x486, 0x408, 0x400, 0x497};
    EXPECT_EQ(Sectors(ShortPacket(0x17)), sectors);  // the test encoder agrees
    PacketDecoder decoder;
    EXPECT_EQ(decoder.Feed(sectors[0]), DecodeStep::kStarted);
    for (std::size_t i = 1; i + 1 < sectors.size(); ++i) {
        EXPECT_EQ(decoder.Feed(sectors[i]), DecodeStep::kContinued) << "sector " << i;
    }
    ASSERT_EQ(decoder.Feed(sectors.back()), DecodeStep::kCompleted);
    EXPECT_FALSE(decoder.packet().long_form);
    EXPECT_EQ(decoder.packet().command, (std::array<std::uint8_t, 4>{0x17, 0xCF, 0xDF, 0xEF}));
}

TEST(SimPacketDecoder, LongPacketNeedsSeparatorsBetweenEqualNeighbours) {
    std::vector<std::uint8_t> data(128);
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    data[40] = data[41] = data[42] = 0x77;  // three equal neighbours
    const auto packet = LongPacket(0x25, 0x01, 0x00, 0x10, data);

    PacketDecoder decoder;
    ASSERT_EQ(FeedAll(decoder, Sectors(packet)), DecodeStep::kCompleted);
    EXPECT_TRUE(decoder.packet().long_form);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), decoder.packet().data.begin()));

    // Without separators the repeats are not seen: the data runs into the checksum sectors.
    PacketDecoder blind;
    EXPECT_NE(FeedAll(blind, Sectors(packet, false)), DecodeStep::kCompleted);
    EXPECT_EQ(blind.abandoned(), 1u);
}

TEST(SimPacketDecoder, ReadsThatDoNotFitAbandonThePacket) {
    const auto good = Sectors(ShortPacket(0x10));
    struct Case {
        const char* what;
        std::size_t at;  // the stray read goes before good[at]
        std::uint32_t stray;
    };
    for (const Case c : {Case{"a signature out of order", 2, 0xDF},
                         Case{"a command sector in the header", 5, 0x210},
                         Case{"a header byte 0 that names no form", 4, 0x102},
                         Case{"a reply poll in the command", 10, 0x11}}) {
        std::vector<std::uint32_t> sectors(good.begin(), good.begin() + c.at);
        sectors.push_back(c.stray);
        sectors.insert(sectors.end(), good.begin() + c.at, good.end());
        PacketDecoder decoder;
        EXPECT_NE(FeedAll(decoder, sectors), DecodeStep::kCompleted) << c.what;
        EXPECT_EQ(decoder.abandoned(), 1u) << c.what;
    }

    // A new signature in the middle starts over, and the new packet completes.
    std::vector<std::uint32_t> restarted(good.begin(), good.begin() + 9);
    restarted.insert(restarted.end(), good.begin(), good.end());
    PacketDecoder decoder;
    EXPECT_EQ(FeedAll(decoder, restarted), DecodeStep::kCompleted);
    EXPECT_EQ(decoder.abandoned(), 1u);
}

TEST(SimPacketDecoder, SeparatorsAndStrayReadsBetweenPacketsAreIgnored) {
    PacketDecoder decoder;
    for (const std::uint32_t s : {0x5FFFu, 0x11u, 0x0u, 0x300u, 0x5FFFu}) {
        EXPECT_EQ(decoder.Feed(s), DecodeStep::kIgnored);
    }
    EXPECT_EQ(FeedAll(decoder, Sectors(ShortPacket(0x11))), DecodeStep::kCompleted);
}

TEST(SimPacketDecoder, WrongChecksumIsReported) {
    PacketDecoder decoder;
    EXPECT_EQ(FeedAll(decoder, Sectors(ShortPacket(0x17), true, 0x00000100)),
              DecodeStep::kBadChecksum);
    // Checksum over the long form covers the data too.
    auto packet = LongPacket(0x25, 0x01, 0x00, 0x00, std::vector<std::uint8_t>(128, 0xA5));
    auto sectors = Sectors(packet);
    *std::find(sectors.begin(), sectors.end(), 0x3A5u) = 0x3A4;  // changed after the checksum
    EXPECT_EQ(FeedAll(decoder, sectors), DecodeStep::kBadChecksum);
}

}  // namespace
}  // namespace raid::sim
