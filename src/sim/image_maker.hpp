#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace raid::sim {

struct FlashImage;
struct EnclosureState;

// The header of a firmware image as the controller's boot code expects it.
namespace image_header {
inline constexpr std::uint32_t kSignatureOffset = 0x80;
inline constexpr std::array<std::uint8_t, 4> kSignature = {'R', 'U', 'V', 'O'};
inline constexpr std::uint32_t kFormatIdOffset = 0x84;
inline constexpr std::array<std::uint8_t, 16> kFormatId = {
    0xEF, 0x6D, 0x16, 0xAE, 0xDC, 0x6F, 0x4C, 0x47, 0x9B, 0xA4, 0xB6, 0xAA, 0xE4, 0xB6, 0x9A, 0x84};
inline constexpr std::uint32_t kTypeCodeOffset = 0x95;
inline constexpr std::uint32_t kCodeVersionOffset = 0x9C;
inline constexpr std::uint32_t kCodeVersionLength = 4;
inline constexpr std::uint32_t kProductCodeOffset = 0xA0;
inline constexpr std::uint32_t kProductCodeLength = 2;
// The header ends after the product code; an image needs at least this many bytes.
inline constexpr std::uint32_t kLength = kProductCodeOffset + kProductCodeLength;
static_assert(kSignatureOffset + kSignature.size() == kFormatIdOffset);
static_assert(kFormatIdOffset + kFormatId.size() <= kTypeCodeOffset);
static_assert(kCodeVersionOffset + kCodeVersionLength == kProductCodeOffset);
}  // namespace image_header

// What is wrong with a made image, for trying the console's checks.
enum class ImageDefect {
    kNone,
    kFormatId,   // one byte of the format identifier differs
    kSignature,  // the signature is not "RUVO"
    kProduct,    // the product code is another product's
    kTypeCode,   // the type code differs from the enclosure's
    kTooShort,   // the file ends one byte before the end of the header
};

struct ImageDefectName {
    std::string_view name;
    ImageDefect defect;
};
inline constexpr std::array<ImageDefectName, 6> kImageDefectNames = {{
    {"none", ImageDefect::kNone},
    {"guid", ImageDefect::kFormatId},
    {"signature", ImageDefect::kSignature},
    {"product", ImageDefect::kProduct},
    {"type", ImageDefect::kTypeCode},
    {"short", ImageDefect::kTooShort},
}};

// A made-up firmware image of image.image_size bytes: pseudo-random bytes drawn from
// image.seed, with the header fields in place when the image is long enough to hold them.
// This is what the simulated flash holds from address 0 at start.
std::vector<std::uint8_t> MakeImage(const FlashImage& image);

// An image file for `enclosure`: its type code, code version and product code, `size` bytes
// (at least the header's) drawn from `seed`, with `defect`.
std::vector<std::uint8_t> MakeImageFor(const EnclosureState& enclosure, std::uint32_t size,
                                       std::uint32_t seed, ImageDefect defect);

}  // namespace raid::sim
