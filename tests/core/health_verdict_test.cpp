// The one verdict on an enclosure: its words, what to do and its colour, for each state.
#include "model/health_verdict.hpp"

#include <gtest/gtest.h>

#include "model/status_decoder.hpp"
#include "support/drive_records.hpp"

namespace raid::model {
namespace {

// Drive state codes of a drive-status answer.
constexpr std::uint8_t kOk = kStateInService;
constexpr std::uint8_t kFail = kStateFailed;
constexpr std::uint8_t kNone = 0xFF;  // absent

// One row of the verdict table: the RAID mode byte, the state codes of HDD1 and HDD2, the SMART
// findings per drive, and the expected state, text, start of the action and tone.
struct VerdictCase {
    const char* name;
    std::uint8_t mode;
    std::uint8_t first;
    std::uint8_t second;
    SmartFindings smart;
    Health state;
    const char* text;
    const char* action;  // its start
    HealthTone tone;
};

// Each row is judged on its own fresh record, so the table covers healthy, degraded, attention and
// the mixed cases where a failed drive's SMART verdict is dropped but the surviving drive's
// trouble is appended.
TEST(HealthVerdict, EachStateInWordsWithWhatToDo) {
    // Shared findings reused across rows. When both are present, the error row decides the action
    // and tone, while the text still lists both in drive order.
    const SmartFinding error{SmartVerdict::kError, "05-Reallocated sector count"};
    const SmartFinding warning{SmartVerdict::kWarning, "C5-Current pending sector count"};
    const VerdictCase cases[] = {
        {"healthy",
         kModeMirroring,
         kOk,
         kOk,
         {},
         Health::kHealthy,
         "Healthy",
         "",
         HealthTone::kGreen},
        {"SMART not read yet is no verdict",
         kModeMirroring,
         kOk,
         kOk,
         {std::nullopt, std::nullopt},
         Health::kHealthy,
         "Healthy",
         "",
         HealthTone::kGreen},
        {"good SMART",
         kModeMirroring,
         kOk,
         kOk,
         {SmartFinding{}, SmartFinding{}},
         Health::kHealthy,
         "Healthy",
         "",
         HealthTone::kGreen},
        {"mirror, HDD2 failed",
         kModeMirroring,
         kOk,
         kFail,
         {},
         Health::kDegraded,
         "Degraded: HDD2 failed (serial SER2)",
         "Replace HDD2 (serial SER2): the array has no "
         "redundancy",
         HealthTone::kRed},
        {"mirror, HDD1 absent",
         kModeMirroring,
         kNone,
         kOk,
         {},
         Health::kDegraded,
         "Degraded: HDD1 absent",
         "Put a drive into the HDD1 bay: the array has no redundancy",
         HealthTone::kRed},
        {"stripe, HDD1 failed",
         kModeStriping,
         kFail,
         kOk,
         {},
         Health::kDegraded,
         "Degraded: HDD1 failed (serial SER1)",
         "Replace HDD1 (serial SER1): without a mirror",
         HealthTone::kRed},
        {"SMART error on a drive in service",
         kModeMirroring,
         kOk,
         kOk,
         {std::nullopt, error},
         Health::kAttention,
         "Attention: HDD2 SMART Error, 05-Reallocated sector count (serial SER2)",
         "Back up the data now and replace HDD2",
         HealthTone::kRed},
        {"SMART warning",
         kModeMirroring,
         kOk,
         kOk,
         {warning, std::nullopt},
         Health::kAttention,
         "Attention: HDD1 SMART Warning, C5-Current pending sector count (serial SER1)",
         "Keep the backup current and watch HDD1",
         HealthTone::kYellow},
        {"the worse of two SMART verdicts decides",
         kModeMirroring,
         kOk,
         kOk,
         {warning, error},
         Health::kAttention,
         "Attention: HDD1 SMART Warning, C5-Current pending sector count (serial SER1); HDD2 "
         "SMART Error, 05-Reallocated sector count (serial SER2)",
         "Back up the data now and replace HDD2",
         HealthTone::kRed},
        {"a failed drive's old SMART verdict does not count",
         kModeMirroring,
         kOk,
         kFail,
         {std::nullopt, error},
         Health::kDegraded,
         "Degraded: HDD2 failed (serial SER2)",
         "Replace HDD2",
         HealthTone::kRed},
        {"degraded with SMART trouble on the drive left",
         kModeMirroring,
         kOk,
         kFail,
         {warning, std::nullopt},
         Health::kDegraded,
         "Degraded: HDD2 failed (serial SER2); HDD1 SMART Warning, C5-Current pending sector "
         "count (serial SER1)",
         "Replace HDD2",
         HealthTone::kRed},
    };
    // A zeroed sector per case keeps one row's bytes from leaking into the next. Both drives get
    // the serials SER1 and SER2 that the expected texts quote.
    for (const VerdictCase& c : cases) {
        StatusSector record{};
        testing::SetDrive(record, 0, "Disk One", "SER1", 976773168);
        testing::SetDrive(record, 1, "Disk Two", "SER2", 976773168);
        testing::SetStates(record, c.first, c.second);
        // Only the mode byte separates a mirror row's "no redundancy" action from a stripe row's
        // "without a mirror" action.
        record[status::kRaidMode] = c.mode;
        // An empty StatusReads records no read result, so none of these rows can come out Unknown.
        const HealthVerdict v = JudgeHealth(record, StatusReads{}, c.smart);
        EXPECT_EQ(v.state, c.state) << c.name;
        // The health word is checked against HealthWord of the expected state, so it depends on
        // the state alone.
        EXPECT_EQ(v.health, HealthWord(c.state)) << c.name;
        EXPECT_EQ(v.text, c.text) << c.name;
        // The action is compared by prefix. For example, "Replace HDD2" matches "Replace HDD2
        // (serial SER2): the array has no redundancy", so rows need spell out only the start.
        EXPECT_EQ(v.action.substr(0, std::string_view(c.action).size()), c.action) << c.name;
        // An empty expected action is a prefix of any string, so emptiness is checked separately.
        EXPECT_EQ(v.action.empty(), std::string_view(c.action).empty()) << c.name;
        EXPECT_EQ(v.tone, c.tone) << c.name;
    }
}

// Three verdicts from one test: a running rebuild, the same record once a drive-status read result
// is recorded, and a removed device.
TEST(HealthVerdict, RebuildNamesItsTargetAndFailedReadsAreUnknown) {
    StatusSector record{};
    // Only drive index 1 is filled, so the rebuild text can quote NEW2 as its target's serial.
    testing::SetDrive(record, 1, "Disk Two", "NEW2", 976773168);
    testing::SetStates(record, kOk, kOk);
    record[status::kRebuildStatus] = kRebuildRunning;
    record[status::kProgressPercent] = 42;
    // Setting drive 1's rebuild-target bit is what makes the text say "onto HDD2" rather than
    // HDD1.
    record[status::kActivityFlags] = status::kDrives[1].rebuild_target_bit;
    const HealthVerdict rebuilding = JudgeHealth(record, StatusReads{});
    EXPECT_EQ(rebuilding.state, Health::kRebuilding);
    EXPECT_EQ(rebuilding.text, "Rebuilding: 42 %, onto HDD2 (serial NEW2)");
    EXPECT_EQ(rebuilding.tone, HealthTone::kYellow);

    StatusReads reads;
    // Recording this result for the drive-status read turns the same rebuilding record into
    // Unknown. That grey verdict outranks the rebuild and still carries an action.
    reads.Record(StatusRead::kDriveStatus, device::ResultOfStatus(0xE0));
    const HealthVerdict unknown = JudgeHealth(record, reads);
    EXPECT_EQ(unknown.state, Health::kUnknown);
    EXPECT_EQ(unknown.text, "Unknown: the drive status could not be read");
    EXPECT_EQ(unknown.tone, HealthTone::kGrey);
    EXPECT_FALSE(unknown.action.empty());

    // Index 0 is shown as Device1. Hour 14 and minute 3 are shown as 14:03, with the minute
    // zero-padded.
    const HealthVerdict gone = GoneVerdict(0, 14, 3);
    EXPECT_EQ(gone.state, Health::kGone);
    EXPECT_EQ(gone.health, "gone");
    EXPECT_EQ(gone.text, "Gone: Device1 was removed at 14:03");
}

}  // namespace
}  // namespace raid::model
