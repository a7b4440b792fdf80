#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Writers for the field encodings that the controller's answers use.
namespace raid::sim {

// Space-padded text with the two characters of each 16-bit word swapped: character i of the
// text lands at field offset i XOR 1. Text longer than the field is cut.
inline void PutAtaString(std::span<std::uint8_t> field, std::string_view text) {
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        const std::size_t at = i ^ 1U;
        if (at < field.size()) {
            field[at] = static_cast<std::uint8_t>(c);
        }
    }
}

// The low field.size() bytes of value, most significant byte first.
inline void PutBigEndian(std::span<std::uint8_t> field, std::uint64_t value) {
    for (std::size_t i = field.size(); i > 0; --i) {
        field[i - 1] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// The low field.size() bytes of value, least significant byte first.
inline void PutLittleEndian(std::span<std::uint8_t> field, std::uint64_t value) {
    for (std::uint8_t& byte : field) {
        byte = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

inline std::uint64_t GetBigEndian(std::span<const std::uint8_t> field) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : field) {
        value = value << 8 | byte;
    }
    return value;
}

}  // namespace raid::sim
