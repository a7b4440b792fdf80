#include "sim/sim_flash.hpp"

#include <algorithm>
#include <array>

#include "sim/byte_fields.hpp"

namespace raid::sim {
namespace {

constexpr std::array<std::uint8_t, 4> kImageSignature = {'R', 'U', 'V', 'O'};
constexpr std::array<std::uint8_t, 16> kImageFormatId = {
    0xEF, 0x6D, 0x16, 0xAE, 0xDC, 0x6F, 0x4C, 0x47, 0x9B, 0xA4, 0xB6, 0xAA, 0xE4, 0xB6, 0x9A, 0x84};

// xorshift32: a small deterministic byte source for the pseudo-firmware body.
std::uint32_t NextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

SimFlash::SimFlash(const FlashImage& image) : bytes_(kSize, kErased) {
    const std::uint32_t size = std::min(image.image_size, kSize);
    std::uint32_t state = image.seed != 0 ? image.seed : 1;  // xorshift stays at 0 forever
    for (std::uint32_t i = 0; i < size; ++i) {
        bytes_[i] = static_cast<std::uint8_t>(NextRandom(state) >> 24);
    }
    if (size <= kProductCodeOffset + 1) {
        return;  // too small to hold the header fields
    }
    std::copy(kImageSignature.begin(), kImageSignature.end(), bytes_.begin() + kSignatureOffset);
    std::copy(kImageFormatId.begin(), kImageFormatId.end(), bytes_.begin() + kFormatIdOffset);
    bytes_[kTypeCodeOffset] = image.type_code;
    PutBigEndian(std::span(bytes_).subspan(kCodeVersionOffset, 4), image.code_version);
    bytes_[kProductCodeOffset] = image.product_code[0];
    bytes_[kProductCodeOffset + 1] = image.product_code[1];
}

bool SimFlash::ReadBlock(std::uint32_t block, std::span<std::uint8_t, kBlockSize> out) const {
    if (!Contains(block)) {
        return false;
    }
    const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(block * kBlockSize);
    std::copy(first, first + kBlockSize, out.begin());
    return true;
}

bool SimFlash::EraseSectorOf(std::uint32_t block) {
    if (!Contains(block)) {
        return false;
    }
    const std::uint32_t start = block * kBlockSize / kEraseSize * kEraseSize;
    std::fill_n(bytes_.begin() + start, kEraseSize, kErased);
    return true;
}

bool SimFlash::ProgramBlock(std::uint32_t block, std::span<const std::uint8_t, kBlockSize> data) {
    if (!Contains(block)) {
        return false;
    }
    const std::uint32_t start = block * kBlockSize;
    for (std::uint32_t i = 0; i < kBlockSize; ++i) {
        bytes_[start + i] &= data[i];
    }
    return true;
}

}  // namespace raid::sim
