/*
 * Tests for the ATA text helpers. UnswapAtaText swaps each byte pair of a drive string field and
 * masks control bytes, and VisibleText does the masking alone. Latin1ToUtf8 widens every high byte
 * to two UTF-8 bytes. FirmwareText shows an 8-byte firmware field pair-swapped when it is
 * printable, and as hexadecimal otherwise.
 */
#include "model/ata_text.hpp"

#include <gtest/gtest.h>

#include <array>

namespace raid::model {
namespace {

TEST(AtaText, UnswapsEachWord) {
    const std::array<std::uint8_t, 6> field{'E', 'W', 'C', 'D', ' ', '1'};
    // Each pair is reversed: "EW" becomes "WE", "CD" becomes "DC" and " 1" becomes "1 ".
    EXPECT_EQ(model::UnswapAtaText(field), "WEDC1 ");
}

TEST(AtaText, ControlCharactersBecomeVisibleOneForOne) {
    // A model that tries to end a log line and start a forged one, with a terminal escape.
    const std::array<std::uint8_t, 8> field{'\r', 'A', 'B', '\n', 0x1B, '[', 0x9B, 0x7F};
    const std::string text = model::UnswapAtaText(field);
    EXPECT_EQ(text, "A?\?B[?\?\?");
    EXPECT_EQ(text.size(), field.size());
    // Printable Latin-1 and the terminator stay as they are.
    EXPECT_EQ(model::VisibleText(std::string("\xE9t\xE9\0x", 5)), std::string("\xE9t\xE9\0x", 5));
}

TEST(AtaText, EveryByteBecomesValidUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const std::string utf8 = model::Latin1ToUtf8(all);
    // Bytes 1 to 127 stay one byte each, and 128 to 255 take two: 127 + 2 * 128 = 383.
    EXPECT_EQ(utf8.size(), 127U + 2U * 128U);
    EXPECT_EQ(model::Latin1ToUtf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
    EXPECT_EQ(model::Latin1ToUtf8("plain"), "plain");
}

TEST(FirmwareText, PrintableFieldIsShownAsText) {
    const std::array<std::uint8_t, 8> field{'1', 'R', '0', '.', '.', '7', '3', '0'};
    EXPECT_EQ(model::FirmwareText(field), "R1.07.03");
}

TEST(FirmwareText, BinaryFieldIsShownAsHexadecimal) {
    const std::array<std::uint8_t, 8> field{0x14, 0x04, 0x03, 0x01, 'A', 'B', 'C', 'D'};
    // For a non-printable field, the first three bytes are shown in hex, then a dot, then the low
    // nibble of the fourth byte (0xF7 gives "7"); bytes 4 to 7 are not shown.
    EXPECT_EQ(model::FirmwareText(field), "140403.1");
    const std::array<std::uint8_t, 8> high_nibble{0xAB, 0x00, 0xFF, 0xF7, 0, 0, 0, 0};
    EXPECT_EQ(model::FirmwareText(high_nibble), "AB00FF.7");
}

}  // namespace
}  // namespace raid::model
