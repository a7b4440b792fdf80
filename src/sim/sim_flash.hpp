#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace raid::sim {

// How the flash of an enclosure is filled at start: a pseudo-firmware image of image_size
// bytes drawn from seed, with the image header fields that the console reads, then erased
// flash (0xFF) up to the end. `size` is the flash chip's size.
struct FlashImage {
    std::uint32_t size = 512 * 1024;  // a power of two, kMinSize .. kMaxSize
    std::uint32_t seed = 0x5EED1234;
    std::uint32_t image_size = 64 * 1024;        // at most `size`
    std::uint8_t type_code = 0x03;               // image byte 0x95
    std::uint32_t code_version = 0;              // image bytes 0x9C-0x9F, most significant first
    std::array<std::uint8_t, 2> product_code{};  // image bytes 0xA0-0xA1

    friend bool operator==(const FlashImage&, const FlashImage&) = default;
};

// The controller's SPI NOR flash, read and programmed in 128-byte blocks and erased in
// 4096-byte sectors. Programming can only clear bits; erasing sets a whole sector to 0xFF. Like
// a real chip it ignores the address bits above its size: an address beyond the end wraps
// around to the start.
class SimFlash {
  public:
    static constexpr std::uint32_t kBlockSize = 128;
    static constexpr std::uint32_t kEraseSize = 4096;
    static constexpr std::uint8_t kErased = 0xFF;
    // The chip sizes the controller is built with.
    static constexpr std::uint32_t kMinSize = 64 * 1024;
    static constexpr std::uint32_t kMaxSize = 8 * 1024 * 1024;
    static_assert(kMinSize % kEraseSize == 0 && kEraseSize % kBlockSize == 0);

    // A flash of image.size bytes (which must be a power of two from kMinSize to kMaxSize).
    explicit SimFlash(const FlashImage& image);

    static bool ValidSize(std::uint32_t size) {
        return size >= kMinSize && size <= kMaxSize && (size & (size - 1)) == 0;
    }

    // The flash address a block number lands on once the bits above the chip's size are gone.
    std::uint32_t AddressOf(std::uint32_t block) const { return block * kBlockSize & (size() - 1); }

    void ReadBlock(std::uint32_t block, std::span<std::uint8_t, kBlockSize> out) const;
    // Erases the sector that holds the block.
    void EraseSectorOf(std::uint32_t block);
    void ProgramBlock(std::uint32_t block, std::span<const std::uint8_t, kBlockSize> data);

    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace raid::sim
