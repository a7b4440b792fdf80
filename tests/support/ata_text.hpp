#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace raid::testing {

// Writes `text` as an ATA identify string of `size` bytes at `at`: padded with spaces, the two
// bytes of each character pair swapped.
template <std::size_t N>
void PutAta(std::array<std::uint8_t, N>& bytes, std::size_t at, std::string_view text,
            std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[at + (i ^ 1U)] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    }
}

}  // namespace raid::testing
