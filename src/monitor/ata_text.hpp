#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace raid::monitor {

// ATA text fields hold the two characters of each 16-bit word swapped: the character at text
// position i is stored at field offset i XOR 1. Returns the field's text, as long as the field.
std::string UnswapAtaText(std::span<const std::uint8_t> field);

// The firmware text of an 8-byte firmware field: its characters when every byte is printable
// (0x20 or above), else the hexadecimal of bytes 0-2 and the low nibble of byte 3, as 140403.1.
std::string FirmwareText(std::span<const std::uint8_t, 8> field);

}  // namespace raid::monitor
