#pragma once

#include <cstdint>
#include <span>

namespace raid::device {

// CRC-32 of IEEE 802.3 (reflected, polynomial 0x04C11DB7, initial value and final complement
// 0xFFFFFFFF): the checksum of a command packet.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace raid::device
