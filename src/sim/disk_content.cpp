/*
 * Produces the bytes a simulated disk returns on its own. These are stamped sector contents and a
 * 36-byte standard INQUIRY block assembled from vendor, product and revision texts.
 */
#include "sim/disk_content.hpp"

#include <algorithm>
#include <array>

#include "sim/byte_fields.hpp"

namespace raid::sim {
namespace {

constexpr std::size_t kLbaStamp = 0;
constexpr std::size_t kDiskStamp = 4;

constexpr std::uint8_t kDirectAccessDevice = 0x00;
constexpr std::uint8_t kVersionSpc3 = 0x05;
constexpr std::uint8_t kResponseFormat = 0x02;
// Byte 4 counts the bytes after it: 36 - 5 = 31.
constexpr std::size_t kAdditionalLength = kInquiryDataLength - 5;
constexpr std::size_t kVendorOffset = 8;
constexpr std::size_t kVendorLength = 8;
constexpr std::size_t kProductOffset = 16;
constexpr std::size_t kProductLength = 16;
constexpr std::size_t kRevisionOffset = 32;
constexpr std::size_t kRevisionLength = 4;

// Copies text into a fixed field, cutting longer text and padding shorter text with spaces; "ATA"
// in the 8-byte vendor field becomes ATA followed by five spaces.
void PutPadded(std::span<std::uint8_t> field, std::string_view text) {
    for (std::size_t i = 0; i < field.size(); ++i) {
        field[i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
}

}  // namespace

void FillPlainSector(std::uint8_t disk, std::uint32_t lba, std::span<std::uint8_t> sector) {
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    // Sectors of 4 bytes or fewer stay all zero. Otherwise lba 0x0102 is stored as 02 01 00 00 in
    // bytes 0-3.
    if (sector.size() > kDiskStamp) {
        PutLittleEndian(sector.subspan(kLbaStamp, 4), lba);
        sector[kDiskStamp] = disk;
    }
}

void FillInquiryData(const InquiryText& text, std::span<std::uint8_t> out) {
    // Value-initialised, so bytes 1 and 5-7 stay zero.
    std::array<std::uint8_t, kInquiryDataLength> data{};
    data[0] = kDirectAccessDevice;
    data[2] = kVersionSpc3;
    data[3] = kResponseFormat;
    data[4] = static_cast<std::uint8_t>(kAdditionalLength);
    PutPadded(std::span(data).subspan(kVendorOffset, kVendorLength), text.vendor);
    PutPadded(std::span(data).subspan(kProductOffset, kProductLength), text.product);
    PutPadded(std::span(data).subspan(kRevisionOffset, kRevisionLength), text.revision);
    // A 20-byte out gets the first 20 bytes; a 64-byte out gets all 36 followed by 28 zeros.
    const std::size_t length = std::min(out.size(), data.size());
    std::copy_n(data.begin(), length, out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(length), out.end(), std::uint8_t{0});
}

}  // namespace raid::sim
