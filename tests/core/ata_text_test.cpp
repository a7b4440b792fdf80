#include "monitor/ata_text.hpp"

#include <gtest/gtest.h>

#include <array>

namespace raid::monitor {
namespace {

TEST(AtaText, UnswapsEachWord) {
    const std::array<std::uint8_t, 6> field{'E', 'W', 'C', 'D', ' ', '1'};
    EXPECT_EQ(UnswapAtaText(field), "WEDC1 ");
}

TEST(FirmwareText, PrintableFieldIsShownAsText) {
    const std::array<std::uint8_t, 8> field{'1', 'R', '0', '.', '.', '7', '3', '0'};
    EXPECT_EQ(FirmwareText(field), "R1.07.03");
}

TEST(FirmwareText, BinaryFieldIsShownAsHexadecimal) {
    const std::array<std::uint8_t, 8> field{0x14, 0x04, 0x03, 0x01, 'A', 'B', 'C', 'D'};
    EXPECT_EQ(FirmwareText(field), "140403.1");
    const std::array<std::uint8_t, 8> high_nibble{0xAB, 0x00, 0xFF, 0xF7, 0, 0, 0, 0};
    EXPECT_EQ(FirmwareText(high_nibble), "AB00FF.7");
}

}  // namespace
}  // namespace raid::monitor
