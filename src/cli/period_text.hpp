#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace raid::cli {

// A period such as "24h", "30m", "1d12h" or "90s" in seconds: whole numbers each followed by d,
// h, m or s, in that order, each unit at most once; "off" is 0. Nothing for anything else.
std::optional<std::int64_t> ParsePeriod(std::string_view text);

}  // namespace raid::cli
