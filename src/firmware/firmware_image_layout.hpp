#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/command_codes.hpp"
#include "firmware/flash_access.hpp"

// The fields of a firmware file that the console reads. The whole file, from offset 0, is the
// content of the enclosure's SPI flash from address 0.
namespace raid::firmware::image {

inline constexpr std::size_t kSignatureOffset = 0x80;
inline constexpr std::array<std::uint8_t, 4> kSignature{'R', 'U', 'V', 'O'};

// The format GUID {AE166DEF-6FDC-474C-9BA4-B6AAE4B69A84} in its in-memory layout (the first
// three groups little-endian).
inline constexpr std::size_t kGuidOffset = 0x84;
inline constexpr std::array<std::uint8_t, 16> kGuid{0xEF, 0x6D, 0x16, 0xAE, 0xDC, 0x6F, 0x4C, 0x47,
                                                    0x9B, 0xA4, 0xB6, 0xAA, 0xE4, 0xB6, 0x9A, 0x84};

// Compared with the enclosure's own firmware type code before an upgrade.
inline constexpr std::size_t kTypeCodeOffset = 0x95;

// Big-endian unsigned.
inline constexpr std::size_t kCodeVersionOffset = 0x9C;
inline constexpr std::size_t kCodeVersionSize = 4;

inline constexpr std::size_t kProductCodeOffset = 0xA0;
inline constexpr std::size_t kProductCodeSize = 2;
using ProductCode = std::array<std::uint8_t, kProductCodeSize>;

// A file must hold every field above.
inline constexpr std::size_t kMinimumSize = kProductCodeOffset + kProductCodeSize;

static_assert(kSignatureOffset + kSignature.size() == kGuidOffset);
static_assert(kGuidOffset + kGuid.size() <= kTypeCodeOffset);
static_assert(kTypeCodeOffset < kCodeVersionOffset);
static_assert(kCodeVersionOffset + kCodeVersionSize == kProductCodeOffset);
static_assert(kMinimumSize == 0xA2);

// Images whose code version, and the enclosure's firmware version, are both above this one
// carry a product code worth comparing; at or below it the product is not checked.
inline constexpr std::uint32_t kProductCheckAbove = 0x13122500;

// Product codes that stand for the same product: an image for one fits an enclosure of any.
inline constexpr std::array<std::array<ProductCode, 2>, 1> kInterchangeableProducts{{
    {{{0x27, 0x60}, {0x27, 0x70}}},
}};

// In the enclosure's firmware revision field (the information record's firmware text): the
// firmware version, big-endian, and then the product code.
inline constexpr std::size_t kRevisionVersionOffset = 0;
inline constexpr std::size_t kRevisionProductOffset = kRevisionVersionOffset + kCodeVersionSize;
inline constexpr std::size_t kRevisionMinimumSize = kRevisionProductOffset + kProductCodeSize;
static_assert(kRevisionMinimumSize == 6);

// The flash the commands can address: every block number times the block size. An upgrade
// erases from 0 to the image size rounded down to 8 KiB plus one more 8 KiB, so an image may
// fill the addressable flash only up to that margin.
inline constexpr std::uint64_t kAddressableFlash =
    (std::uint64_t{1} << device::kSpiBlockNumberBits) * kFlashBlockSize;
inline constexpr std::uint32_t kEraseMargin = 0x2000;
inline constexpr std::uint32_t kMaximumSize =
    static_cast<std::uint32_t>(kAddressableFlash - kEraseMargin);
static_assert(std::uint32_t{1} << device::kSpiBlockShift == kFlashBlockSize);
static_assert(kAddressableFlash == 0x800000);
static_assert(kMaximumSize == 0x7FE000);
static_assert(kMinimumSize <= kMaximumSize);

}  // namespace raid::firmware::image
