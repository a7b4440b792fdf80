#include "device/crc32.hpp"

#include <zlib.h>

namespace raid::device {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    // zlib's crc32 starts from 0 and applies the initial value and final complement itself.
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace raid::device
