#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace raid::model {

// ATA text fields hold the two characters of each 16-bit word swapped: the character at text
// position i is stored at field offset i XOR 1. Returns the field's text, as long as the field,
// with its control characters made visible (see VisibleText).
std::string UnswapAtaText(std::span<const std::uint8_t> field);

// What stands in for a control character of an enclosure's text.
inline constexpr char kControlStandIn = '?';

// Texts from the enclosure are data, never line ends or terminal commands: every control
// character (0x01-0x1F, 0x7F and the Latin-1 controls 0x80-0x9F) becomes kControlStandIn, one
// byte for one, so fixed-width fields keep their width. A zero byte is kept: it ends the text
// for whoever reads it.
std::string VisibleText(std::string text);

// Enclosure texts are bytes in Latin-1; this is the same text in UTF-8, as JSON requires.
std::string Latin1ToUtf8(std::string_view text);

// Whether every byte of the field is 0x20 or above: a firmware field like that is shown as text.
bool AllPrintable(std::span<const std::uint8_t> field);

// The firmware text of an 8-byte firmware field: its characters when every byte is printable
// (0x20 or above), else the hexadecimal of bytes 0-2 and the low nibble of byte 3, as 140403.1.
std::string FirmwareText(std::span<const std::uint8_t, 8> field);

}  // namespace raid::model
