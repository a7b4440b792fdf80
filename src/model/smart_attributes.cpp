#include "model/smart_attributes.hpp"

#include <algorithm>
#include <array>

namespace raid::model {

namespace {

// How each judged attribute is judged: failing when the worst value fell below the threshold
// (when `worst_below_threshold` is set), else `raw_level` when the raw value is not zero.
struct LevelRule {
    std::uint8_t id;
    bool worst_below_threshold;
    std::uint8_t raw_level;
};

constexpr LevelRule kLevelRules[] = {
    {0x05, true, kSmartLevelNotice},    // reallocated sectors
    {0x07, true, kSmartLevelGood},      // seek error rate
    {0x08, true, kSmartLevelGood},      // seek time performance
    {0x0A, true, kSmartLevelAlert},     // spin-up retries
    {0x0B, false, kSmartLevelAlert},    // calibration retries
    {0xC4, false, kSmartLevelNotice},   // reallocation events
    {0xC5, false, kSmartLevelPending},  // pending sectors
    {0xC6, false, kSmartLevelNotice},   // offline uncorrectable
    {0xC7, false, kSmartLevelNotice},   // interface CRC errors
};
// The airflow temperature above its limit is worth an alert, not an error.
constexpr std::uint8_t kAirflowTemperature = 0xBE;

std::uint64_t RawValue(std::span<const std::uint8_t> entry) {
    std::uint64_t raw = 0;
    for (std::size_t i = smart::kRawSize; i-- > 0;) {
        raw = (raw << 8) | entry[smart::kEntryRaw + i];
    }
    return raw;
}

}  // namespace

std::uint8_t SmartLevel(std::uint8_t id, std::uint8_t worst, std::uint8_t threshold,
                        std::uint64_t raw) {
    if (id == kAirflowTemperature) {
        return worst < threshold ? kSmartLevelAlert : kSmartLevelGood;
    }
    const auto* rule = std::find_if(std::begin(kLevelRules), std::end(kLevelRules),
                                    [id](const LevelRule& r) { return r.id == id; });
    if (rule == std::end(kLevelRules)) {
        return kSmartLevelGood;
    }
    if (rule->worst_below_threshold && worst < threshold) {
        return kSmartLevelError;
    }
    return raw != 0 ? rule->raw_level : kSmartLevelGood;
}

std::vector<SmartAttributeRow> SmartAttributeRows(const SmartBlock& data,
                                                  const SmartBlock& thresholds) {
    std::vector<SmartAttributeRow> rows;
    for (std::size_t k = 0; k < smart::kMaxEntries; ++k) {
        const std::size_t at = smart::kEntries + k * smart::kEntrySize;
        const auto entry = std::span(data).subspan(at, smart::kEntrySize);
        if (entry[smart::kEntryId] == 0) {
            continue;  // an empty entry between used ones hides none of those after it
        }
        SmartAttributeRow row;
        row.id = entry[smart::kEntryId];
        row.value = entry[smart::kEntryValue];
        row.worst = entry[smart::kEntryWorst];
        row.threshold = thresholds[at + smart::kEntryThreshold];
        row.raw = RawValue(entry);
        row.level = SmartLevel(row.id, row.worst, row.threshold, row.raw);
        rows.push_back(row);
    }
    return rows;
}

std::uint8_t SmartOverall(std::span<const SmartAttributeRow> rows) {
    std::uint8_t overall = kSmartLevelGood;
    for (const SmartAttributeRow& row : rows) {
        if ((overall & kSmartErrorBit) == 0) {
            if (row.level == kSmartLevelError) {
                overall = kSmartLevelError;
            } else if (row.level <= kSmartLevelPending) {
                overall = static_cast<std::uint8_t>(overall + row.level);
            }
        }
        overall = std::max(overall, row.level);
    }
    return overall;
}

SmartVerdict SmartVerdictOf(std::uint8_t overall) {
    if ((overall & kSmartErrorBit) != 0) {
        return SmartVerdict::kError;
    }
    return overall < kSmartWarningFrom ? SmartVerdict::kGood : SmartVerdict::kWarning;
}

namespace {
constexpr std::array<std::string_view, 3> kVerdictWords{"Good", "Warning", "Error"};
static_assert(static_cast<std::size_t>(SmartVerdict::kError) + 1 == kVerdictWords.size());
}  // namespace

std::string_view SmartVerdictWord(SmartVerdict verdict) {
    return kVerdictWords[static_cast<std::size_t>(verdict)];
}

}  // namespace raid::model
