#include "sim/image_maker.hpp"

#include <algorithm>

#include "sim/byte_fields.hpp"
#include "sim/scenario.hpp"

namespace raid::sim {
namespace {

namespace header = image_header;

// Defects change one byte by inverting it, or step the type code to its neighbour.
constexpr std::uint8_t kInvert = 0xFF;
// The product code's second byte with its low bit flipped names another product: no two
// interchangeable products differ in that bit alone.
constexpr std::uint8_t kOtherProduct = 0x01;

// xorshift32: a small deterministic byte source for the pseudo-firmware body.
std::uint32_t NextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void Damage(std::vector<std::uint8_t>& bytes, ImageDefect defect) {
    switch (defect) {
        case ImageDefect::kNone:
            break;
        case ImageDefect::kFormatId:
            bytes[header::kFormatIdOffset + header::kFormatId.size() - 1] ^= kInvert;
            break;
        case ImageDefect::kSignature:
            bytes[header::kSignatureOffset + header::kSignature.size() - 1] ^= kInvert;
            break;
        case ImageDefect::kProduct:
            bytes[header::kProductCodeOffset + 1] ^= kOtherProduct;
            break;
        case ImageDefect::kTypeCode:
            ++bytes[header::kTypeCodeOffset];
            break;
        case ImageDefect::kTooShort:
            bytes.resize(header::kLength - 1);
            break;
    }
}

}  // namespace

std::vector<std::uint8_t> MakeImage(const FlashImage& image) {
    std::vector<std::uint8_t> bytes(image.image_size);
    std::uint32_t state = image.seed != 0 ? image.seed : 1;  // xorshift stays at 0 forever
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(NextRandom(state) >> 24);
    }
    if (bytes.size() < header::kLength) {
        return bytes;  // too small to hold the header fields
    }
    std::ranges::copy(header::kSignature, bytes.begin() + header::kSignatureOffset);
    std::ranges::copy(header::kFormatId, bytes.begin() + header::kFormatIdOffset);
    bytes[header::kTypeCodeOffset] = image.type_code;
    PutBigEndian(std::span(bytes).subspan(header::kCodeVersionOffset, header::kCodeVersionLength),
                 image.code_version);
    std::ranges::copy(image.product_code, bytes.begin() + header::kProductCodeOffset);
    return bytes;
}

std::vector<std::uint8_t> MakeImageFor(const EnclosureState& enclosure, std::uint32_t size,
                                       std::uint32_t seed, ImageDefect defect) {
    FlashImage image = enclosure.flash;
    image.seed = seed;
    // Room for the header, so that a defect has a field to damage.
    image.image_size = std::max(size, header::kLength);
    std::vector<std::uint8_t> bytes = MakeImage(image);
    Damage(bytes, defect);
    return bytes;
}

}  // namespace raid::sim
