// The tray's state of the enclosures and the desktop notifications of alerts, on records built
// byte by byte.
#include "pages/desktop_alerts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ata_text.hpp"

namespace raid::pages {
namespace {

using ::testing::HasSubstr;
namespace status = model::status;

// Enclosures on physical drives 1 and 3, both mirrors with two drives in service.
struct Enclosures {
    // List entries 0x41 and 0x43 go with status and information records 1 and 3. Only record 1
    // gets a model text, which is why the tooltip shows Device1 (Twin Box) but a plain Device2.
    Enclosures() {
        devices.entries = {0x41, 0x43};
        devices.count = 2;
        testing::PutAta(records.information[1], model::info::kModel, "Twin Box",
                        model::info::kModelSize);
        for (const std::size_t slot : {1, 3}) {
            records.status[slot][status::kDriveFlags] = 0x22;
        }
    }
    // Built anew on each call, so every expectation sees the records as they were changed just
    // before it.
    TrayStatus Tray() const { return TrayStatusOf(devices, records, smart); }

    model::DeviceList devices;
    model::EnclosureRecords records;
    model::SmartRecords smart;
};

TEST(TrayStatus, TheWorstEnclosureOrDriveGivesTheLevel) {
    Enclosures e;
    EXPECT_EQ(e.Tray().level, TrayLevel::kHealthy);
    EXPECT_EQ(e.Tray().tooltip, "RAID Console\nDevice1 (Twin Box): Healthy\nDevice2: Healthy");

    // SMART data is indexed by list position and then drive: [1][0] is HDD1 of Device2, as the
    // tooltip line confirms.
    e.smart.drives[1][0] = {.overall = 2, .overall_known = true};
    EXPECT_EQ(e.Tray().level, TrayLevel::kAttention);
    EXPECT_THAT(e.Tray().tooltip, HasSubstr("Device2: Attention: HDD1 SMART Warning"));

    // A failed drive outranks the SMART warning still set on Device2, raising the level to
    // Problem.
    e.records.status[1][status::kDriveFlags] = 0x82;  // the second drive failed
    EXPECT_EQ(e.Tray().level, TrayLevel::kProblem);
    EXPECT_THAT(e.Tray().tooltip, HasSubstr("Device1 (Twin Box): Degraded: HDD2 failed"));

    e.records.status[1][status::kDriveFlags] = 0x22;
    e.smart.drives[0][1] = {.overall = 16, .overall_known = true};
    EXPECT_EQ(e.Tray().level, TrayLevel::kProblem) << "a SMART error is a problem";

    // With a count of zero the two entries are ignored, and the tooltip holds only the title and a
    // not-found line.
    e.devices.count = 0;
    EXPECT_EQ(e.Tray().level, TrayLevel::kNothingFound);
    EXPECT_EQ(e.Tray().tooltip, "RAID Console\nNo enclosure found");
}

TEST(DesktopAlert, EachAlertSaysWhatHappenedWhereAndWhatToDo) {
    Enclosures e;
    // Status record 3 belongs to Device2; the Over Heat body quotes this value in degrees Celsius.
    e.records.status[3][status::kTemperature] = 61;
    const struct {
        events::MailEventKind kind;
        std::size_t position;
        int drive;
        std::string_view title;
        std::string_view says;
        bool critical;
    } kCases[] = {
        {events::MailEventKind::kHddFail, 0, 1, "Hard Disks Fail",
         "HDD2 of Device1 (Twin Box) has failed", true},
        {events::MailEventKind::kDeviceRemoved, 1, 0, "Device Removed",
         "Device2 is no longer found", true},
        {events::MailEventKind::kOverHeat, 1, 0, "Over Heat", "overheating (61 \u00B0C)", false},
        {events::MailEventKind::kFanFail, 0, 0, "Fan Fail", "The fan of Device1 (Twin Box)", false},
        {events::MailEventKind::kSmartError, 0, 1, "SMART Error",
         "HDD2 of Device1 (Twin Box): SMART Error 05-Reallocated sector count (serial SN2). The "
         "drive is failing",
         true},
        {events::MailEventKind::kSmartWarning, 1, 0, "SMART Warning",
         "HDD1 of Device2: SMART Warning (serial SN1)", false},
    };
    // Drive numbers are zero-based while the texts count from 1. Drive 1 at position 0 is HDD2 of
    // Device1, and drive 0 at position 1 is HDD1 of Device2. The serials and the worst attribute
    // set here appear in the SMART bodies.
    e.smart.drives[0][1] = {
        .overall = 16, .overall_known = true, .worst_attribute = 0x05, .serial = "SN2"};
    e.smart.drives[1][0] = {.overall = 2, .overall_known = true, .serial = "SN1"};
    for (const auto& c : kCases) {
        const DesktopAlert alert =
            DescribeAlert(c.kind, c.position, c.drive, e.devices, e.records, e.smart);
        EXPECT_EQ(alert.title, c.title);
        EXPECT_THAT(alert.body, HasSubstr(std::string(c.says)));
        EXPECT_EQ(alert.critical, c.critical) << c.title;
    }
}

}  // namespace
}  // namespace raid::pages
