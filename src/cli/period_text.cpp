/*
 * Parses period text such as a --remind value into seconds. next_unit only moves forward through
 * kUnits, which is what rejects units that are out of order or repeated. The ten-year cap is
 * checked on each number and on the running total, so even 10 years of days multiplied into
 * seconds still fits in int64.
 */
#include "cli/period_text.hpp"

#include <array>
#include <charconv>

namespace raid::cli {

namespace {

struct Unit {
    char letter;
    std::int64_t seconds;
};
constexpr std::array<Unit, 4> kUnits = {{{'d', 86'400}, {'h', 3'600}, {'m', 60}, {'s', 1}}};
// Longer than any period worth waiting for: ten years.
constexpr std::int64_t kMaxSeconds = 10LL * 365 * 86'400;

}  // namespace

std::optional<std::int64_t> ParsePeriod(std::string_view text) {
    if (text == "off") {
        return 0;
    }
    std::int64_t total = 0;
    std::size_t next_unit = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at != end) {
        std::int64_t number = 0;
        const auto [stop, error] = std::from_chars(at, end, number);
        // stop == end means a number with no unit letter, as in "90"; from_chars accepts "-5", so
        // the sign check rejects it.
        if (error != std::errc() || stop == end || number < 0 || number > kMaxSeconds) {
            return std::nullopt;
        }
        // Example "1d12h": 1 finds 'd' at index 0 (86400 s) and next_unit becomes 1; 12 then skips
        // ahead to 'h' (43200 s), giving a total of 129600. "12h1d" fails because 'd' lies behind
        // 'h'.
        while (next_unit < kUnits.size() && kUnits[next_unit].letter != *stop) {
            ++next_unit;
        }
        if (next_unit == kUnits.size()) {
            return std::nullopt;  // no such unit, or one out of order or given twice
        }
        total += number * kUnits[next_unit++].seconds;
        if (total > kMaxSeconds) {
            return std::nullopt;
        }
        at = stop + 1;
    }
    // Empty text and all-zero periods such as "0h" give nothing, so only "off" yields 0.
    return text.empty() || total == 0 ? std::nullopt : std::optional(total);
}

}  // namespace raid::cli
