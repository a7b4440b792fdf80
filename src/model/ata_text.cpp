/*
 * Turns raw byte fields from an enclosure into text. UnswapAtaText undoes the byte swap of ATA
 * strings and passes the result through VisibleText. FirmwareText chooses between that text and a
 * hexadecimal form, and Latin1ToUtf8 re-encodes text for JSON.
 */
#include "model/ata_text.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace raid::model {

std::string UnswapAtaText(std::span<const std::uint8_t> field) {
    std::string text(field.size(), ' ');
    for (std::size_t i = 0; i < field.size(); ++i) {
        const std::size_t from = i ^ 1U;
        // Example: bytes "BADC" give "ABCD". In an odd-length field the last position's partner
        // lies past the end, so that position stays a blank: "BAX" gives "AB ".
        if (from < field.size()) {
            text[i] = static_cast<char>(field[from]);
        }
    }
    return VisibleText(std::move(text));
}

std::string VisibleText(std::string text) {
    constexpr unsigned char kDelete = 0x7F;
    constexpr unsigned char kLastLatin1Control = 0x9F;
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool control =
            (byte != 0 && byte < 0x20) || (byte >= kDelete && byte <= kLastLatin1Control);
        if (control) {
            c = kControlStandIn;
        }
    }
    return text;
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // Example: 0xE9 becomes 0xC3 0xA9: the top two bits go to the lead byte and the low
            // six bits to the continuation byte.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

bool AllPrintable(std::span<const std::uint8_t> field) {
    return std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b >= 0x20; });
}

std::string FirmwareText(std::span<const std::uint8_t, 8> field) {
    if (AllPrintable(field)) {
        return UnswapAtaText(field);
    }
    // Example: bytes 14 04 03 21 fail AllPrintable because of 0x14 and give "140403.1"; bytes 4 to
    // 7 are not shown.
    return fmt::format("{:02X}{:02X}{:02X}.{:X}", field[0], field[1], field[2], field[3] & 0x0F);
}

}  // namespace raid::model
