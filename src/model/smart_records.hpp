#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/status_layout.hpp"

namespace raid::model {

// The drives' SMART answers as the console keeps them: the first two enclosures of the device
// list, two drives each (drive 0 is HDD1).
inline constexpr std::size_t kSmartEnclosures = 2;
inline constexpr std::size_t kSmartDrives = 2;

// A drive's 512-byte answer to SMART READ DATA or SMART READ THRESHOLDS.
using SmartBlock = std::array<std::uint8_t, kRecordSize>;

// The ATA SMART data structure: 30 attribute entries of 12 bytes from byte 2. The thresholds
// block has its entries at the same places, the threshold in the byte after the id.
namespace smart {
inline constexpr std::size_t kEntries = 2;
inline constexpr std::size_t kEntrySize = 12;
inline constexpr std::size_t kMaxEntries = 30;
inline constexpr std::size_t kEntryId = 0;
inline constexpr std::size_t kEntryValue = 3;
inline constexpr std::size_t kEntryWorst = 4;
inline constexpr std::size_t kEntryRaw = 5;  // least significant byte first
inline constexpr std::size_t kRawSize = 6;
inline constexpr std::size_t kEntryThreshold = 1;
static_assert(kEntries + kMaxEntries * kEntrySize <= kRecordSize);
static_assert(kEntryRaw + kRawSize < kEntrySize);

// IDENTIFY DEVICE word 106 (physical and logical sector size) and where it lies in the answer.
inline constexpr std::size_t kSectorFormatWord = 106;
inline constexpr std::size_t kSectorFormatOffset = kSectorFormatWord * 2;
static_assert(kSectorFormatOffset == 212);
// What stands for the word when it could not be read; all have bit 15 set, which a real word
// 106 with bit 14 set and bit 15 clear never has.
inline constexpr std::uint32_t kSectorFormatAbsent = 0xFFFF;          // no drive
inline constexpr std::uint32_t kSectorFormatIdentifyFailed = 0xFFF7;  // IDENTIFY failed
inline constexpr std::uint32_t kSectorFormatPartMissing = 0xFFFE;     // its part never came
inline constexpr std::uint32_t kSectorFormatCodeBit = 0x8000;
// The word of a drive with 4096-byte physical sectors of 512-byte logical sectors.
inline constexpr std::uint32_t kSectorFormat4K = 0x6003;
}  // namespace smart

// What the console last read of one drive, and the verdict the view gave it.
struct DriveSmart {
    SmartBlock data{};
    SmartBlock thresholds{};
    std::uint32_t sector_format = 0;
    // The word above is a code for a failed read, not the drive's word: also a wrong echo of
    // the controller, whose bytes make a code of any value.
    bool sector_format_code = false;
    std::uint8_t overall = 0;  // 0 good, 16 error, else the sum of warning levels
    // `overall` judges a whole read of the drive now in the bay: its data and its thresholds
    // both arrived in full. False until then ("not read yet"), and again once the drive leaves,
    // is taken out of service or is replaced by another (see smart_verdict.hpp).
    bool overall_known = false;
    // The attribute that decided the verdict (the first of the highest level), 0 when none did.
    std::uint8_t worst_attribute = 0;
    // The serial number of the drive the data belong to, without padding; empty until read.
    std::string serial{};
    // The thresholds of this drive arrived in full since it came into the bay.
    bool thresholds_whole = false;
};

struct SmartRecords {
    std::array<std::array<DriveSmart, kSmartDrives>, kSmartEnclosures> drives{};
    // The last thresholds read reached every drive that is present.
    std::atomic<bool> thresholds_valid{false};
};

}  // namespace raid::model
