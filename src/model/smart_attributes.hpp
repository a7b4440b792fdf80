#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "model/smart_records.hpp"

namespace raid::model {

// How bad one attribute looks: 0 good, 1, 2 or 4 worth a warning, 16 failing.
inline constexpr std::uint8_t kSmartLevelGood = 0;
inline constexpr std::uint8_t kSmartLevelNotice = 1;
inline constexpr std::uint8_t kSmartLevelPending = 2;
inline constexpr std::uint8_t kSmartLevelAlert = 4;
inline constexpr std::uint8_t kSmartLevelError = 16;
// An overall verdict with this bit set is an error; below kSmartWarningFrom it is good.
inline constexpr std::uint8_t kSmartErrorBit = kSmartLevelError;
inline constexpr std::uint8_t kSmartWarningFrom = 2;

// One used attribute entry of a drive, with its threshold from the thresholds block.
struct SmartAttributeRow {
    std::uint8_t id = 0;
    std::uint8_t value = 0;
    std::uint8_t worst = 0;
    std::uint8_t threshold = 0;
    std::uint64_t raw = 0;  // 48 bits
    std::uint8_t level = kSmartLevelGood;

    friend bool operator==(const SmartAttributeRow&, const SmartAttributeRow&) = default;
};

// The level of an attribute by its id: the reallocated, seek, spin-up retry, calibration,
// airflow temperature and pending/uncorrectable sector attributes are judged; all others are
// good.
std::uint8_t SmartLevel(std::uint8_t id, std::uint8_t worst, std::uint8_t threshold,
                        std::uint64_t raw);

// The used attribute entries (id not 0), in entry order, each judged.
std::vector<SmartAttributeRow> SmartAttributeRows(const SmartBlock& data,
                                                  const SmartBlock& thresholds);

// The overall verdict of a drive from its rows' levels: a failing attribute makes it 16;
// levels 1 and 2 add up until they reach 16; it is never below the highest level.
std::uint8_t SmartOverall(std::span<const SmartAttributeRow> rows);

enum class SmartVerdict { kGood, kWarning, kError };
SmartVerdict SmartVerdictOf(std::uint8_t overall);
// "Good", "Warning" or "Error".
std::string_view SmartVerdictWord(SmartVerdict verdict);

// Whether the IDENTIFY word 106 kept for a drive is the drive's own word or a code standing
// for a failed read (see smart::kSectorFormat*).
inline bool IsSectorFormatCode(const DriveSmart& drive) {
    return drive.sector_format_code || (drive.sector_format & smart::kSectorFormatCodeBit) != 0;
}

}  // namespace raid::model
