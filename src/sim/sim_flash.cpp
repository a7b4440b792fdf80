/*
 * Backs the simulated NOR flash with a byte vector that starts erased and takes the generated
 * image at its start. Reads copy one block out, and erases refill the whole aligned sector.
 * Programming ANDs the new bytes into the old ones, so it can only clear bits.
 */
#include "sim/sim_flash.hpp"

#include <algorithm>
#include <stdexcept>

#include "sim/image_maker.hpp"

namespace raid::sim {

SimFlash::SimFlash(const FlashImage& image) : bytes_(image.size, kErased) {
    if (!ValidSize(image.size)) {
        throw std::invalid_argument(
            "simulated flash: the size is not a power of two from 64 KiB "
            "to 8 MiB");
    }
    const std::vector<std::uint8_t> content = MakeImage(image);
    // An image longer than the chip is cut at the chip's end. A shorter one leaves the rest at
    // kErased.
    std::copy_n(content.begin(), std::min(content.size(), bytes_.size()), bytes_.begin());
}

void SimFlash::ReadBlock(std::uint32_t block, std::span<std::uint8_t, kBlockSize> out) const {
    std::copy_n(bytes_.begin() + AddressOf(block), kBlockSize, out.begin());
}

void SimFlash::EraseSectorOf(std::uint32_t block) {
    // Rounds down to the sector start. For example, block 33 is at address 4224, so bytes 4096 to
    // 8191 are erased.
    const std::uint32_t start = AddressOf(block) / kEraseSize * kEraseSize;
    std::fill_n(bytes_.begin() + start, kEraseSize, kErased);
}

void SimFlash::ProgramBlock(std::uint32_t block, std::span<const std::uint8_t, kBlockSize> data) {
    const std::uint32_t start = AddressOf(block);
    for (std::uint32_t i = 0; i < kBlockSize; ++i) {
        bytes_[start + i] &= data[i];
    }
}

}  // namespace raid::sim
