/*
 * Reads ATA text fields, whose two characters in each 16-bit word are swapped, and shows an 8-byte
 * firmware field either as such text or as a hexadecimal version.
 */
#include "monitor/ata_text.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace raid::monitor {

std::string UnswapAtaText(std::span<const std::uint8_t> field) {
    std::string text(field.size(), ' ');
    for (std::size_t i = 0; i < field.size(); ++i) {
        const std::size_t from = i ^ 1U;
        // For a field of odd length, the last position's partner lies past the end, so it stays a
        // blank.
        if (from < field.size()) {
            text[i] = static_cast<char>(field[from]);
        }
    }
    return text;
}

std::string FirmwareText(std::span<const std::uint8_t, 8> field) {
    if (std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b >= 0x20; })) {
        return UnswapAtaText(field);
    }
    return fmt::format("{:02X}{:02X}{:02X}.{:X}", field[0], field[1], field[2], field[3] & 0x0F);
}

}  // namespace raid::monitor
