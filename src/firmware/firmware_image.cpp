/*
 * Loads a firmware image file into memory and vets it before an upgrade. Load caps the size by the
 * enclosure's flash or the addressable maximum, reads the file in retried pieces, shows its byte
 * sum, then checks size, format GUID, signature and, for bridge type 0, the product. Every failure
 * goes through Refuse, which drops the bytes, records the failure and shows an error box. The
 * version helpers format big-endian version words for the status panels.
 */
#include "firmware/firmware_image.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "firmware/firmware_image_layout.hpp"
#include "firmware/firmware_image_texts.hpp"

namespace raid::firmware {

namespace {

using platform::MessageIcon;

// Files are read in pieces of this size; a piece that fails is read again from its start.
constexpr std::size_t kReadPiece = 0x10000;

// Reads four bytes most significant first; the caller must supply at least four. Example: 01 02 03
// 04 gives 0x01020304.
std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

// The caller guarantees that offset + 1 lies inside `bytes`.
image::ProductCode ProductAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return {bytes[offset], bytes[offset + 1]};
}

// Whether an image of product `image_code` fits an enclosure of product `enclosure_code`.
bool ProductMatches(const image::ProductCode& enclosure_code,
                    const image::ProductCode& image_code) {
    // The first family holding the enclosure's code decides: the image must belong to that same
    // family, and later families are not consulted.
    for (const auto& family : image::kInterchangeableProducts) {
        if (std::ranges::find(family, enclosure_code) != family.end()) {
            return std::ranges::find(family, image_code) != family.end();
        }
    }
    // A product in no family accepts only an image with exactly its own code.
    return image_code == enclosure_code;
}

template <std::size_t N>
bool FieldEquals(std::span<const std::uint8_t> bytes, std::size_t offset,
                 const std::array<std::uint8_t, N>& expected) {
    // subspan needs offset + N within bytes; Load calls this only after the size reached
    // image::kMinimumSize.
    return std::ranges::equal(bytes.subspan(offset, N), expected);
}

}  // namespace

std::uint32_t ByteSum(std::span<const std::uint8_t> bytes) {
    // The sum wraps modulo 2^32 and is only displayed, not compared.
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0},
                           [](std::uint32_t sum, std::uint8_t byte) { return sum + byte; });
}

void FirmwareImage::Release() {
    // Swapping with an empty vector frees the capacity too, which clear() would keep.
    std::vector<std::uint8_t>().swap(bytes_);
}

bool FirmwareImage::Refuse(std::string failure, std::string_view text,
                           platform::UserMessages& messages) {
    // Dropping the bytes means a refused file never leaves an image loaded.
    Release();
    failure_ = std::move(failure);
    // The short failure text goes to the error panel, the longer text to the box.
    messages.SetStatusPanelDetail(platform::kErrorPanel, failure_);
    messages.ShowMessage(text, image_text::kErrorCaption, MessageIcon::kError);
    // Always false, so callers can return its result directly.
    return false;
}

// Reads the whole file into bytes_. A piece that cannot be read is announced with the warning
// box and read again, up to kImageReadTries reads; then the file is refused.
bool FirmwareImage::Read(ImageFile& file, const std::filesystem::path& path,
                         platform::UserMessages& messages) {
    const std::span<std::uint8_t> all(bytes_);
    for (std::size_t offset = 0; offset < all.size();) {
        // Example: a 0x25000-byte file is read as pieces of 0x10000, 0x10000 and 0x5000.
        const auto piece = all.subspan(offset, std::min(kReadPiece, all.size() - offset));
        std::string error;
        int tries = 1;
        // A failed piece is retried from its own offset; pieces already read are kept.
        while (!file.Read(offset, piece, error)) {
            // After kImageReadTries failed reads the file is refused; the warning box appears only
            // before each retry.
            if (tries == kImageReadTries) {
                const std::string text = fmt::format(fmt::runtime(image_text::kReadFailed), offset,
                                                     tries, path.string(), error);
                return Refuse(fmt::format("{}: reading byte {} failed {} times: {}", path.string(),
                                          offset, tries, error),
                              text, messages);
            }
            messages.ShowMessage(fmt::format("{}{}", image_text::kReadRetry, offset),
                                 image_text::kWarningCaption, MessageIcon::kError);
            ++tries;
        }
        offset += piece.size();
    }
    return true;
}

// Shows the file name in the error panel, releases the image that was loaded, reads the file
// and shows its byte sum, then checks, in this order, the size, the format GUID, the signature
// and, for an enclosure of bridge type 0, the product. The first check that fails shows its box
// and leaves no image loaded.
bool FirmwareImage::Load(ImageFiles& files, const std::filesystem::path& path,
                         const std::optional<ImageTarget>& target,
                         platform::UserMessages& messages) {
    messages.SetStatusPanel(platform::kErrorPanel,
                            fmt::format("{}{}", image_text::kFilePrefix, path.string()));
    Release();
    failure_.clear();
    byte_sum_ = 0;

    std::string error;
    const auto file = files.Open(path, error);
    if (!file) {
        return Refuse(fmt::format("{}: cannot open: {}", path.string(), error),
                      image_text::kOpenFailed, messages);
    }

    // The size is checked before anything is allocated or read.
    std::uint64_t limit = image::kMaximumSize;
    std::string_view bound = image_text::kAddressableBound;
    // The enclosure's flash size can only lower the limit, never raise it; the bound text names
    // which limit applied.
    if (target && target->flash_size && *target->flash_size < limit) {
        limit = *target->flash_size;
        bound = image_text::kEnclosureBound;
    }
    const std::uint64_t size = file->Size();
    if (size > limit) {
        const std::string text =
            fmt::format(fmt::runtime(image_text::kTooLarge), size, limit, bound);
        return Refuse(fmt::format("{}: {} bytes, more than the {} bytes of {}", path.string(), size,
                                  limit, bound),
                      text, messages);
    }
    bytes_.resize(static_cast<std::size_t>(size));
    if (!Read(*file, path, messages)) {
        return false;
    }
    // The byte sum stays on its panel even if a later check refuses the file.
    byte_sum_ = ByteSum(bytes_);
    messages.SetStatusPanel(image_text::kByteSumPanel,
                            fmt::format("{}{:08X}", image_text::kByteSumPrefix, byte_sum_));

    const std::span<const std::uint8_t> bytes(bytes_);
    // The minimum size guards the fixed-offset field reads that follow.
    if (bytes.size() < image::kMinimumSize) {
        const std::string text =
            fmt::format(fmt::runtime(image_text::kTooShort), bytes.size(), image::kMinimumSize);
        return Refuse(fmt::format("{}: {} bytes, fewer than the {} of a firmware image",
                                  path.string(), bytes.size(), image::kMinimumSize),
                      text, messages);
    }
    if (!FieldEquals(bytes, image::kGuidOffset, image::kGuid)) {
        return Refuse(fmt::format("{}: not a firmware image (format GUID)", path.string()),
                      image_text::kGuidError, messages);
    }
    if (!FieldEquals(bytes, image::kSignatureOffset, image::kSignature)) {
        return Refuse(fmt::format("{}: not a firmware image (signature)", path.string()),
                      image_text::kSignatureError, messages);
    }
    // Without a target, or for any other bridge type, the product is not checked.
    if (!target || target->bridge_type != 0) {
        return true;
    }

    const auto revision = target->firmware_revision;
    // A revision shorter than image::kRevisionMinimumSize is taken as an unreported product and
    // refused.
    if (revision.size() < image::kRevisionMinimumSize) {
        return Refuse(fmt::format("{}: the enclosure did not report its product", path.string()),
                      image_text::kProductError, messages);
    }
    const std::uint32_t enclosure_version =
        BigEndian32(revision.subspan(image::kRevisionVersionOffset));
    const std::uint32_t image_version = BigEndian32(bytes.subspan(image::kCodeVersionOffset));
    // Both versions reach their panels before the product comparison, so they stay visible on
    // refusal.
    messages.SetStatusPanel(image_text::kEnclosureVersionPanel, EnclosureVersionText(revision));
    messages.SetStatusPanel(image_text::kImageVersionPanel, ImageVersionText(bytes));
    // The product is compared only when both version words exceed kProductCheckAbove; if either is
    // at or below it, any product is accepted.
    if (enclosure_version > image::kProductCheckAbove &&
        image_version > image::kProductCheckAbove &&
        !ProductMatches(ProductAt(revision, image::kRevisionProductOffset),
                        ProductAt(bytes, image::kProductCodeOffset))) {
        return Refuse(fmt::format("{}: the image is for another product", path.string()),
                      image_text::kProductError, messages);
    }
    return true;
}

std::string EnclosureVersionText(std::span<const std::uint8_t> firmware_revision) {
    // A revision too short for the version word gives empty text rather than reading past its end.
    if (firmware_revision.size() < image::kRevisionVersionOffset + image::kCodeVersionSize) {
        return {};
    }
    return fmt::format("{}{:X}", image_text::kEnclosureVersionPrefix,
                       BigEndian32(firmware_revision.subspan(image::kRevisionVersionOffset)));
}

std::string ImageVersionText(std::span<const std::uint8_t> image) {
    // The same guard for the image's code-version field.
    if (image.size() < image::kCodeVersionOffset + image::kCodeVersionSize) {
        return {};
    }
    return fmt::format("{}{:X}", image_text::kImageVersionPrefix,
                       BigEndian32(image.subspan(image::kCodeVersionOffset)));
}

}  // namespace raid::firmware
