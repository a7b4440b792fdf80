/*
 * Computes the reflected CRC-32 from a 256-entry table built at compile time. Crc32 reads only
 * that table, so calls share no changing state.
 */
#include "sim/crc32.hpp"

#include <array>

namespace raid::sim {
namespace {

// 0x04C11DB7 with its bits reversed, for the reflected (least significant bit first) form.
constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320;

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        std::uint32_t value = n;
        for (int bit = 0; bit < 8; ++bit) {
            // Each bit shifts right and folds in the polynomial when the bit shifted out was 1.
            value = (value & 1U) != 0 ? (value >> 1) ^ kReflectedPolynomial : value >> 1;
        }
        table[n] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc = (crc >> 8) ^ kTable[(crc ^ byte) & 0xFF];
    }
    // With no bytes the result is ~0xFFFFFFFF, which is 0.
    return ~crc;
}

}  // namespace raid::sim
