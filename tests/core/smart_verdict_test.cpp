// A drive's SMART verdict: known only from a whole read of the drive in the bay, forgotten when
// that drive leaves, goes out of service or is replaced.
#include "model/smart_verdict.hpp"

#include <gtest/gtest.h>

#include "support/drive_records.hpp"

namespace raid::model {
namespace {

// Attribute 0x05 with its worst value below the threshold (failing) and 0xC5 with pending
// sectors (a warning), in entries 0 and 1.
DriveSmart WornDrive() {
    DriveSmart drive;
    const std::array<std::array<std::uint8_t, 4>, 2> entries{{
        {0x05, 1, 1, 36},  // id, value, worst, threshold
        {0xC5, 200, 200, 0},
    }};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t at = smart::kEntries + k * smart::kEntrySize;
        drive.data[at + smart::kEntryId] = entries[k][0];
        drive.data[at + smart::kEntryValue] = entries[k][1];
        drive.data[at + smart::kEntryWorst] = entries[k][2];
        drive.data[at + smart::kEntryRaw] = 8;
        drive.thresholds[at + smart::kEntryThreshold] = entries[k][3];
    }
    return drive;
}

TEST(SmartVerdict, CountsOnlyOnceDataAndThresholdsArrivedWhole) {
    DriveSmart drive = WornDrive();
    TakeSmartThresholds(drive, false);
    TakeSmartData(drive, true, "SN-1");
    EXPECT_FALSE(KnownSmartVerdict(drive)) << "judged without its thresholds";

    TakeSmartThresholds(drive, true);
    TakeSmartData(drive, false, "SN-1");
    EXPECT_FALSE(KnownSmartVerdict(drive)) << "judged from a data read that did not arrive whole";

    TakeSmartData(drive, true, "SN-1");
    EXPECT_EQ(KnownSmartVerdict(drive), SmartVerdict::kError);
    EXPECT_EQ(drive.worst_attribute, 0x05);
    EXPECT_EQ(SmartAlertText(1, drive),
              "HDD2 SMART Error 05-Reallocated sector count (serial SN-1)");

    // A later thresholds read and a data read that fail in part keep the last whole verdict.
    TakeSmartThresholds(drive, false);
    drive.data.fill(0);
    TakeSmartData(drive, false, "SN-1");
    EXPECT_EQ(KnownSmartVerdict(drive), SmartVerdict::kError);
}

TEST(SmartVerdict, IsForgottenWhenTheDriveLeavesOrAnotherTakesItsPlace) {
    constexpr std::uint8_t kInService = 0x00;
    const struct {
        const char* what;
        std::uint8_t state;
        const char* serial;
        bool kept;
    } cases[] = {
        {"still in service", kInService, "SN-1", true},
        {"another drive in the bay", kInService, "SN-2", false},
        {"failed", 0x09, "SN-1", false},
        {"absent", 0xFF, "SN-1", false},
        {"inserted, not yet in service", 0x06, "SN-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatusSector record{};
        testing::SetDrive(record, 1, "ST1000DM010", c.serial, 1953525168);
        testing::SetStates(record, kInService, c.state);
        DriveSmart drive = WornDrive();
        TakeSmartThresholds(drive, true);
        TakeSmartData(drive, true, "SN-1");

        EXPECT_EQ(FollowSmartDrive(drive, record, 1), !c.kept);
        EXPECT_EQ(KnownSmartVerdict(drive).has_value(), c.kept);
        EXPECT_EQ(SmartAttributeRows(drive.data, drive.thresholds).empty(), !c.kept);
        if (!c.kept) {
            // Read again: known only once its thresholds are read too.
            TakeSmartData(drive, true, c.serial);
            EXPECT_FALSE(KnownSmartVerdict(drive));
        }
    }
}

}  // namespace
}  // namespace raid::model
