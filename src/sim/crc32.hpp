#pragma once

#include <cstdint>
#include <span>

namespace raid::sim {

// CRC-32 of IEEE 802.3: reflected, polynomial 0x04C11DB7, initial value 0xFFFFFFFF, final
// complement. The controller checks every command packet with it.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace raid::sim
