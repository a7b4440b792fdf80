#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace raid::cli {

// Sixteen bytes a line: offset, hexadecimal bytes, and the printable characters.
std::string HexDump(std::span<const std::uint8_t> bytes);

}  // namespace raid::cli
