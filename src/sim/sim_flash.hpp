#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace raid::sim {

// How the flash of an enclosure is filled at start: a pseudo-firmware image of image_size
// bytes drawn from seed, with the image header fields that the console reads, then erased
// flash (0xFF) up to the end.
struct FlashImage {
    std::uint32_t seed = 0x5EED1234;
    std::uint32_t image_size = 64 * 1024;
    std::uint8_t type_code = 0x03;               // image byte 0x95
    std::uint32_t code_version = 0;              // image bytes 0x9C-0x9F, most significant first
    std::array<std::uint8_t, 2> product_code{};  // image bytes 0xA0-0xA1

    friend bool operator==(const FlashImage&, const FlashImage&) = default;
};

// The controller's SPI NOR flash: 512 KiB, read and programmed in 128-byte blocks and erased
// in 4096-byte sectors. Programming can only clear bits; erasing sets a whole sector to 0xFF.
class SimFlash {
  public:
    static constexpr std::uint32_t kSize = 512 * 1024;
    static constexpr std::uint32_t kBlockSize = 128;
    static constexpr std::uint32_t kEraseSize = 4096;
    static constexpr std::uint8_t kErased = 0xFF;

    // Image header fields.
    static constexpr std::uint32_t kSignatureOffset = 0x80;
    static constexpr std::uint32_t kFormatIdOffset = 0x84;
    static constexpr std::uint32_t kTypeCodeOffset = 0x95;
    static constexpr std::uint32_t kCodeVersionOffset = 0x9C;
    static constexpr std::uint32_t kProductCodeOffset = 0xA0;

    explicit SimFlash(const FlashImage& image);

    // Each returns false, changing nothing, when the block lies beyond the flash.
    bool ReadBlock(std::uint32_t block, std::span<std::uint8_t, kBlockSize> out) const;
    bool EraseSectorOf(std::uint32_t block);
    bool ProgramBlock(std::uint32_t block, std::span<const std::uint8_t, kBlockSize> data);

    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    static bool Contains(std::uint32_t block) { return block < kSize / kBlockSize; }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace raid::sim
