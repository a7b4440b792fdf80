#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/scenario.hpp"

// What a simulated disk returns for requests that the controller does not answer.
namespace raid::sim {

inline constexpr std::size_t kInquiryDataLength = 36;

// The content of a sector that holds no reply: the sector number (4 bytes, little-endian) and
// the disk's physical drive number, then zeros. It can never carry reply markers.
void FillPlainSector(std::uint8_t disk, std::uint32_t lba, std::span<std::uint8_t> sector);

// Standard INQUIRY data of a direct-access disk with the given texts: the first out.size()
// bytes of the 36, or all 36 followed by zeros.
void FillInquiryData(const InquiryText& text, std::span<std::uint8_t> out);

}  // namespace raid::sim
