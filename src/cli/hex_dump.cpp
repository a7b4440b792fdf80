/*
 * Formats bytes as a hex dump in rows of sixteen bytes.
 */
#include "cli/hex_dump.hpp"

#include <fmt/format.h>

namespace raid::cli {

std::string HexDump(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kPerLine = 16;
    std::string out;
    for (std::size_t line = 0; line < bytes.size(); line += kPerLine) {
        // The last row may be short: 20 bytes give rows of 16 and 4.
        const auto row = bytes.subspan(line, std::min(kPerLine, bytes.size() - line));
        out += fmt::format("{:04x}: ", line);
        for (std::size_t i = 0; i < kPerLine; ++i) {
            // Missing bytes are padded with three spaces so the character column lines up; an
            // extra space follows the eighth byte.
            out += i < row.size() ? fmt::format("{:02x} ", row[i]) : std::string("   ");
            if (i == 7) {
                out += ' ';
            }
        }
        out += '|';
        for (const std::uint8_t b : row) {
            out += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
        }
        out += "|\n";
    }
    return out;
}

}  // namespace raid::cli
