/*
 * Encodes bytes as standard base64 with '=' padding, four output characters for every three input
 * bytes or fewer.
 */
#include "mail/base64.hpp"

#include <cstdint>

namespace raid::mail {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPadding = '=';

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        // Up to three bytes are packed high byte first into 24 bits, with missing bytes as zero,
        // then read out as four 6-bit indices.
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group <<= 8;
            if (k < count) {
                group |= static_cast<unsigned char>(bytes[i + k]);
            }
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // With count bytes, count+1 characters carry data; one leftover byte gives two
            // characters then "==".
            out += k <= count ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : kPadding;
        }
    }
    return out;
}

}  // namespace raid::mail
