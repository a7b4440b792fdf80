// The status page and the device choice around it, on records built byte by byte.
#include "pages/status_page.hpp"
#include "pages/window_shell.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>

#include "platform/wall_clock.hpp"
#include "support/ata_text.hpp"

namespace raid::pages {
namespace {

using ::testing::ElementsAre;

using testing::PutAta;

// The engine as the page sees it: its state in plain members, its commands applied to them.
class FakeEngine final : public monitor::EngineState, public monitor::EngineCommands {
  public:
    // The accessors hand back the fixture's selection and records by reference. A test that
    // changes those objects changes what the page reads on its next draw without going through
    // this class.
    const model::DeviceSelection& selection() const override { return selection_; }
    const model::EnclosureRecords& records() const override { return records_; }
    // watched has two entries, one per device position. at() throws for any other position, so a
    // page asking about a third device fails the test.
    bool IsWatched(std::size_t position) const override { return watched.at(position); }
    bool FirstPass() const override { return first_pass; }
    const std::vector<discovery::VolumeEntry>& Volumes() const override { return volumes; }
    bool Upgrading() const override { return false; }
    const std::vector<discovery::DiskOutcome>& PublishedDisks() const override { return disks; }
    const model::SmartRecords& Smart() const override { return smart; }
    // Every position gets the same schedule facts.
    const model::ScheduleFacts& ScheduleFactsOf(std::size_t) const override { return facts; }
    // ShowDevice changes only the shown device and AddressDevice only the addressed one, so tests
    // can check selected_device and current_device apart.
    void ShowDevice(std::size_t position) override {
        selection_.selected_device = static_cast<std::uint32_t>(position);
    }
    void AddressDevice(std::size_t position) override {
        selection_.current_device = static_cast<std::uint32_t>(position);
    }
    void SetWatched(std::size_t position, bool value) override { watched.at(position) = value; }
    // Zeroes the runtime counter of the device at that position.
    void ResetFailureCount(std::size_t position) override {
        records_.runtime.at(position).failure_counter = 0;
    }
    // Upgrades always begin, and UpgradeFirmware returns an empty report.
    bool BeginUpgrade() override { return true; }
    void EndUpgrade() override {}
    // Keeps every mute request in order, so a test can tell whether a click reached the engine.
    void SetBuzzerMute(bool mute) override { buzzer_sent.push_back(mute); }
    firmware::UpgradeReport UpgradeFirmware(const firmware::FirmwareImage&, std::size_t,
                                            const std::filesystem::path&, firmware::UpgradeView&,
                                            firmware::UpgradeQuestion) override {
        return {};
    }

    FakeEngine(model::DeviceSelection& selection, model::EnclosureRecords& records)
        : selection_(selection), records_(records) {}
    // Public so tests set them directly: both devices start watched and the engine starts in its
    // first pass.
    std::array<bool, 2> watched{true, true};
    bool first_pass = true;
    std::vector<discovery::VolumeEntry> volumes;
    std::vector<discovery::DiskOutcome> disks;
    model::SmartRecords smart;
    model::ScheduleFacts facts;
    std::vector<bool> buzzer_sent;

  private:
    model::DeviceSelection& selection_;
    model::EnclosureRecords& records_;
};

// Two enclosures, on physical drives 1 and 3, both mirrors with two healthy drives.
class StatusPageTest : public ::testing::Test {
  protected:
    StatusPageTest() {
        // Two published entries make device positions 0 and 1. The two enclosures' information and
        // status records sit at indexes 1 and 3, while runtime entries are indexed by position.
        selection.published.entries = {0x41, 0x43};
        selection.published.count = 2;
        PutAta(records.information[1], model::info::kModel, "Twin Box", model::info::kModelSize);
        PutAta(records.information[1], model::info::kFirmware, "100126.1",
               model::info::kFirmwareSize);
        PutAta(records.information[3], model::info::kModel, "Other Box", model::info::kModelSize);
        PutAta(records.information[3], model::info::kFirmware, "100125.1",
               model::info::kFirmwareSize);
        // Drive 1 has E, F and H, but F is removable. The expected description "Twin Box [EH]"
        // shows only fixed volumes are listed, in order.
        host.volumes = {{'E', device::kDriveTypeFixed, 1, 0, 0},
                        {'F', device::kDriveTypeRemovable, 1, 0, 0},
                        {'G', device::kDriveTypeFixed, 3, 0, 0},
                        {'H', device::kDriveTypeFixed, 1, 0, 0}};
        for (const std::size_t slot : {1, 3}) {
            model::StatusSector& r = records.status[slot];
            r[model::status::kRaidMode] = model::kModeMirroring;
            // In-service bit 0x02 for HDD1 in the low nibble and again for HDD2 in the high
            // nibble.
            r[model::status::kDriveFlags] = 0x22;
            r[model::status::kSensorStatus] = model::status::kSensorsReported;
            PutAta(r, model::status::kHdd1Model, "Disk One", model::status::kModelSize);
            PutAta(r, model::status::kHdd2Model, "Disk Two", model::status::kModelSize);
            PutAta(r, model::status::kHdd1Serial, "S1", model::status::kSerialSize);
            PutAta(r, model::status::kHdd2Serial, "S2", model::status::kSerialSize);
            model::WriteLittleEndian(r, model::status::kHdd1Capacity, 6, 976773168);  // 465 GB
            model::WriteLittleEndian(r, model::status::kHdd2Capacity, 6, 976773168);
            model::WriteLittleEndian(r, model::status::kSystemCapacity, 6, 976773168);
        }
        // Menu sets per position: 0x37 for the first enclosure and 0x3D for the second. The
        // MenuLayout test traces both.
        records.runtime[0].menu_set = 0x37;
        records.runtime[1].menu_set = 0x3D;
    }
    // The first enclosure's record, the one drawn until a test selects another.
    model::StatusSector& Shown() { return records.status[1]; }

    model::DeviceSelection selection;
    model::EnclosureRecords records;
    // Declared after selection and records and before page, because members are built in
    // declaration order. The engine keeps references to the first two, and the page takes the
    // engine and the clock.
    FakeEngine host{selection, records};
    // A fixed 14:03:27, so the removal time shown later is always 14:03, seconds left out.
    platform::FixedWallClock clock{{2026, 12, 13, 14, 3, 27}};
    StatusPage page{host, host, clock};
};

TEST_F(StatusPageTest, DrawsNothingUnlessTheStatusPageShowsAWatchedDevice) {
    // 0 means drawn. The next three draws return -1 for no watched device, for another page being
    // shown while a device is watched, and for an empty published list.
    EXPECT_EQ(page.DrawStatusPage(true), 0);
    host.watched = {false, false};
    EXPECT_EQ(page.DrawStatusPage(true), -1);
    host.watched = {false, true};
    page.SetPage(Page::kAbout);
    EXPECT_EQ(page.DrawStatusPage(true), -1);
    page.SetPage(Page::kStatus);
    selection.published.count = 0;
    EXPECT_EQ(page.DrawStatusPage(true), -1);
}

struct CentreCase {
    std::string_view name;
    std::uint8_t drive_flags;
    std::uint8_t activity;
    std::uint8_t percent;
    std::uint8_t rebuild_status;
    std::uint8_t raid_mode;
    std::string_view centre;
};

TEST_F(StatusPageTest, CentreTextFollowsTheFirstStateThatApplies) {
    // Read top to bottom as the precedence. 0x42 and 0x00, both short of two drives in service,
    // fall to the single-drive text. An unnamed rebuild status shows its value, and a failed
    // rebuild and bypass mode each take over. A rebuild puts the percent first and arrows toward
    // the drive being rebuilt: "<<<<" for HDD1 (activity 0x01), ">>>>" for HDD2.
    const CentreCase cases[] = {
        {"both in service", 0x22, 0, 0, 0, model::kModeMirroring, "Normal"},
        {"second absent", 0x42, 0, 0, 0, model::kModeMirroring, "Single HDD\nPresent(02)"},
        {"nothing known", 0x00, 0, 0, 0, model::kModeMirroring, "Single HDD\nPresent(00)"},
        {"other rebuild status", 0x22, 0, 0, 5, model::kModeMirroring, "Riad Status\n05"},
        {"rebuild failed", 0x22, 0, 0, model::kRebuildFailed, model::kModeMirroring,
         "Rebuild Failed"},
        {"bypass", 0x22, 0, 0, 0, model::kModeBypass, "Failure"},
        {"first drive rebuilt", 0x21, 0x01, 37, 2, model::kModeMirroring, "37%\n<<<<\nRebuilding"},
        {"second drive rebuilt", 0x12, 0x02, 99, 2, model::kModeMirroring, "99%\n>>>>\nRebuilding"},
    };
    for (const CentreCase& c : cases) {
        Shown()[model::status::kDriveFlags] = c.drive_flags;
        Shown()[model::status::kActivityFlags] = c.activity;
        Shown()[model::status::kProgressPercent] = c.percent;
        Shown()[model::status::kRebuildStatus] = c.rebuild_status;
        Shown()[model::status::kRaidMode] = c.raid_mode;
        // ASSERT stops at the first case that fails to draw, since the labels compared next would
        // still be the previous case's.
        ASSERT_EQ(page.DrawStatusPage(false), 0) << c.name;
        EXPECT_EQ(page.labels().centre, c.centre) << c.name;
    }
}

TEST_F(StatusPageTest, RebuildShowsTheBayBeingRebuiltAndTheLogButton) {
    // HDD1 in service, HDD2 inserted and marked as the rebuild target by activity 0x02.
    Shown()[model::status::kDriveFlags] = 0x12;
    Shown()[model::status::kActivityFlags] = 0x02;
    page.DrawStatusPage(true);
    EXPECT_EQ(page.labels().drives[0].look, DriveLook::kInService);
    EXPECT_EQ(page.labels().drives[1].look, DriveLook::kRebuilding);
    EXPECT_TRUE(page.labels().log_image_visible);
}

struct DriveCase {
    std::string_view name;
    std::uint8_t drive_flags;
    bool serial;
    std::string_view capacity;
    std::string_view model_start;
    TextColour colour;
    bool capacity_enabled;
    bool model_enabled;
    DriveLook look;
};

TEST_F(StatusPageTest, EachDriveClassSetsItsLabels) {
    // What the drive showed before: "Old Disk", 1 MB, in service (navy).
    const DriveCase cases[] = {
        {"in service", 0x02, true, "465 GB\n", "Disk One", TextColour::kNavy, true, true,
         DriveLook::kInService},
        {"failed", 0x08, true, "465 GB\n", "Disk One", TextColour::kRed, true, false,
         DriveLook::kFailed},
        // A drive that left takes its texts with it, whatever the record still holds.
        {"absent, serial kept", 0x04, true, "", "", TextColour::kDefault, false, false,
         DriveLook::kEmpty},
        {"absent, no serial", 0x04, false, "", "", TextColour::kDefault, false, false,
         DriveLook::kEmpty},
        // A drive being taken in shows its own texts, never those of the drive before it.
        {"inserted, read", 0x01, true, "465 GB\n", "Disk One", TextColour::kDefault, true, true,
         DriveLook::kInserted},
        {"inserted, not read yet", 0x01, false, "", "", TextColour::kDefault, true, true,
         DriveLook::kInserted},
        {"no state", 0x00, true, "", "", TextColour::kDefault, true, true, DriveLook::kEmpty},
    };
    // A fresh page per case, so each case starts from the same shown state. The first draw shows
    // HDD1 as "Old Disk", 1 MB, in service, with HDD2 absent (0x42). The second changes the texts
    // and HDD1's class and draws without a full redraw.
    for (const DriveCase& c : cases) {
        StatusPage fresh(host, host, clock);
        PutAta(Shown(), model::status::kHdd1Model, "Old Disk", model::status::kModelSize);
        model::WriteLittleEndian(Shown(), model::status::kHdd1Capacity, 6, 2048);
        PutAta(Shown(), model::status::kHdd1Serial, "S1", model::status::kSerialSize);
        Shown()[model::status::kDriveFlags] = 0x42;
        fresh.DrawStatusPage(true);

        PutAta(Shown(), model::status::kHdd1Model, "Disk One", model::status::kModelSize);
        model::WriteLittleEndian(Shown(), model::status::kHdd1Capacity, 6, 976773168);
        // A blank serial is the drive whose identity has not been read yet.
        if (!c.serial) {
            PutAta(Shown(), model::status::kHdd1Serial, "", model::status::kSerialSize);
        }
        // OR-ing 0x20 keeps HDD2 in service, so only HDD1's class differs between cases.
        Shown()[model::status::kDriveFlags] = static_cast<std::uint8_t>(c.drive_flags | 0x20);
        fresh.DrawStatusPage(false);
        const DriveLabels& d = fresh.labels().drives[0];
        EXPECT_EQ(d.capacity, c.capacity) << c.name;
        // Only the start is compared, because the label holds the whole 40-character field.
        EXPECT_EQ(d.model.substr(0, c.model_start.size()), c.model_start) << c.name;
        EXPECT_EQ(d.capacity_colour, c.colour) << c.name;
        EXPECT_EQ(d.capacity_enabled, c.capacity_enabled) << c.name;
        EXPECT_EQ(d.model_enabled, c.model_enabled) << c.name;
        EXPECT_EQ(d.look, c.look) << c.name;
    }
}

TEST_F(StatusPageTest, ADriveSwappedBetweenTwoRefreshesIsDrawnAgainWithTheSameFlags) {
    // Full draw first. The partial draw after it sees the same flags, so only the texts differ.
    page.DrawStatusPage(true);
    EXPECT_EQ(page.labels().drives[1].model.substr(0, 8), "Disk Two");
    PutAta(Shown(), model::status::kHdd2Model, "Swapped Disk", model::status::kModelSize);
    model::WriteLittleEndian(Shown(), model::status::kHdd2Capacity, 6, 2048);
    page.DrawStatusPage(false);
    EXPECT_EQ(page.labels().drives[1].model.substr(0, 12), "Swapped Disk");
    // 2048 sectors shows as "1 MB", with the same trailing newline as the 465 GB labels.
    EXPECT_EQ(page.labels().drives[1].capacity, "1 MB\n");
    // The model is shown as the field holds it: 40 characters, blanks included.
    EXPECT_EQ(page.labels().drives[1].model.size(), model::status::kModelSize);
}

TEST_F(StatusPageTest, SensorsAndBuzzer) {
    page.SelectDevice();  // firmware 100126.1 allows the fan panel
    // With 0xA4 the fan is blue and 41 degrees is red. With 0xA0 below, 49 stays blue, so the red
    // here comes from the status byte, not the heat.
    Shown()[model::status::kSensorStatus] = 0xA4;
    model::WriteLittleEndian(Shown(), model::status::kFanRpm, 2, 2150);
    Shown()[model::status::kTemperature] = 41;
    // The buzzer box is made visible here by giving the first position kFeatureBuzzer.
    records.runtime[0].features = device::kFeatureBuzzer;
    Shown()[model::status::kControlFlags] = 0;  // buzzer off: "Buzzer Mute" ticked
    page.DrawStatusPage(true);
    const StatusPageLabels& l = page.labels();
    EXPECT_EQ(l.fan, "2150");
    EXPECT_EQ(l.temperature, "41");
    EXPECT_EQ(l.fan_colour, TextColour::kBlue);
    EXPECT_EQ(l.temperature_colour, TextColour::kRed);
    EXPECT_TRUE(l.fan_panel_visible);
    EXPECT_TRUE(l.buzzer_visible);
    EXPECT_TRUE(l.buzzer_checked);
    // Drawing does not end the first pass: the engine ends it once the refresh is logged.
    EXPECT_TRUE(host.first_pass);

    // After the first pass the box follows the user, not the record.
    host.first_pass = false;
    Shown()[model::status::kControlFlags] = model::status::kBuzzerEnabledBit;
    Shown()[model::status::kSensorStatus] = 0xAA;  // both sensor alarms: the panel hides
    page.DrawStatusPage(true);
    EXPECT_TRUE(page.labels().buzzer_checked);
    EXPECT_FALSE(page.labels().fan_panel_visible);

    // Without the alarm: blue, or the warning colour once it runs warm.
    Shown()[model::status::kSensorStatus] = 0xA0;
    // 49 stays blue and 50 turns maroon, so the warning colour starts at 50.
    for (const auto& [celsius, colour] :
         {std::pair{49, TextColour::kBlue}, std::pair{50, TextColour::kMaroon}}) {
        Shown()[model::status::kTemperature] = static_cast<std::uint8_t>(celsius);
        page.DrawStatusPage(true);
        EXPECT_EQ(page.labels().temperature_colour, colour) << celsius;
    }
}

TEST_F(StatusPageTest, TheBuzzerBoxWaitsForTheBuzzerToBeReadBack) {
    page.SelectDevice();
    records.runtime[0].features = device::kFeatureBuzzer;
    page.BuzzerBoxClick(true);  // the first pass: not sent
    EXPECT_TRUE(host.buzzer_sent.empty());
    host.first_pass = false;
    page.BuzzerBoxClick(true);
    // After the first pass, one click sends true once, leaves the box ticked and disables it.
    EXPECT_THAT(host.buzzer_sent, ElementsAre(true));
    EXPECT_TRUE(page.labels().buzzer_checked);
    EXPECT_FALSE(page.labels().buzzer_enabled);
    records.runtime[0].buzzer_refresh = true;  // as the engine marks it
    page.DrawStatusPage(false);
    EXPECT_FALSE(page.labels().buzzer_enabled);
    records.runtime[0].buzzer_refresh = false;  // a refresh read it back
    page.DrawStatusPage(false);
    // Only a draw that sees buzzer_refresh clear again enables the box.
    EXPECT_TRUE(page.labels().buzzer_enabled);
}

TEST_F(StatusPageTest, EachDriveShowsItsSmartVerdictOnceRead) {
    page.SelectDevice();
    page.DrawStatusPage(true);
    EXPECT_EQ(page.labels().drives[0].smart, "");
    EXPECT_EQ(page.labels().verdict.text, "Healthy");
    // Verdicts are indexed by position, then drive. Overall 0 reads Good, 2 Warning and 16 Error.
    host.smart.drives[0][0] = {.overall = 0, .overall_known = true};
    host.smart.drives[0][1] = {.overall = 2, .overall_known = true};
    host.smart.drives[1][0] = {.overall = 16, .overall_known = true};
    page.ShowSmartVerdicts();  // told of the read, between refreshes
    EXPECT_EQ(page.labels().drives[0].smart, " Good ");
    EXPECT_EQ(page.labels().drives[1].smart, " Warning ");
    EXPECT_EQ(page.labels().drives[1].smart_colour, TextColour::kMaroon);
    page.DrawStatusPage(false);
    // The warning names HDD2's serial from the status record and makes the verdict yellow.
    EXPECT_EQ(page.labels().verdict.text, "Attention: HDD2 SMART Warning (serial S2)");
    EXPECT_EQ(page.labels().verdict.tone, model::HealthTone::kYellow);
    page.DeviceTabClick(1);  // the second enclosure's own drives
    page.DrawStatusPage(false);
    EXPECT_EQ(page.labels().drives[0].smart, " Error ");
    EXPECT_EQ(page.labels().drives[0].smart_colour, TextColour::kRed);
    // Nothing was stored for the second enclosure's HDD2, so its label stays empty.
    EXPECT_EQ(page.labels().drives[1].smart, "");
    EXPECT_EQ(page.labels().verdict.tone, model::HealthTone::kRed);

    // A drive out of service has no verdict that counts, whatever was read of it before.
    records.status[3][model::status::kDriveFlags] = 0x28;  // HDD1 failed
    page.DrawStatusPage(false);
    EXPECT_EQ(page.labels().drives[0].smart, "");
    // The failure outranks the SMART error shown before it. Only the first 21 characters are
    // compared.
    EXPECT_EQ(page.labels().verdict.text.substr(0, 21), "Degraded: HDD1 failed");
}

// A read that failed leaves its fields unknown: nothing of the record's stale or zero bytes is
// shown for them, and the status bar does not say "Detected OK".
TEST_F(StatusPageTest, WhatAFailedReadWouldFillIsShownAsUnknown) {
    page.SelectDevice();
    page.DrawStatusPage(true);
    EXPECT_EQ(page.labels().detection, "Detected OK");
    records.runtime[0].features = device::kFeatureBuzzer;
    // The drive-status read is recorded with ResultOfStatus(0xE0) and the controller read as
    // unanswered. The next partial draw must turn every field those reads fill into unknown.
    records.runtime[0].reads.Record(model::StatusRead::kDriveStatus, device::ResultOfStatus(0xE0));
    records.runtime[0].reads.Record(model::StatusRead::kControllerInfo,
                                    device::CommandResult::kNoReply);
    page.DrawStatusPage(false);
    const StatusPageLabels& l = page.labels();
    EXPECT_EQ(l.mode, "unknown");
    EXPECT_EQ(l.system_capacity, "unknown");
    EXPECT_EQ(l.centre, "Status\nunknown");
    EXPECT_FALSE(l.sensors_known);
    EXPECT_EQ(l.fan, "unknown");
    EXPECT_EQ(l.temperature, "unknown");
    EXPECT_FALSE(l.buzzer_checked);  // not read: never ticked from the zero record
    EXPECT_FALSE(l.buzzer_enabled);
    // Both drives lose capacity, model, look and SMART text.
    for (const DriveLabels& drive : l.drives) {
        EXPECT_EQ(drive.capacity, "unknown");
        EXPECT_EQ(drive.model, "");
        EXPECT_EQ(drive.look, DriveLook::kEmpty);
        EXPECT_EQ(drive.smart, "");
    }
    EXPECT_EQ(l.verdict.text, "Unknown: the drive status could not be read");
    EXPECT_EQ(l.verdict.tone, model::HealthTone::kGrey);
    EXPECT_EQ(l.detection, "Unknown");

    // The next reads succeed: everything is drawn again from them.
    records.runtime[0].reads.Record(model::StatusRead::kDriveStatus, device::CommandResult::kDone);
    records.runtime[0].reads.Record(model::StatusRead::kControllerInfo,
                                    device::CommandResult::kDone);
    page.DrawStatusPage(false);
    EXPECT_EQ(page.labels().mode, "Mirroring(RAID1)");
    EXPECT_EQ(page.labels().drives[1].model.substr(0, 8), "Disk Two");
    EXPECT_EQ(page.labels().centre, "Normal");
    EXPECT_EQ(page.labels().detection, "Detected OK");
}

TEST(FanPanelFirmware, SixDigitsAboveTheThresholdAllowIt) {
    // Six digits, a dot and a suffix: 100126 passes and 100125 does not. Text that is not digits,
    // or the six digits alone, is refused.
    EXPECT_TRUE(FirmwareAllowsFanPanel("100126.01"));
    EXPECT_FALSE(FirmwareAllowsFanPanel("100125.01"));
    EXPECT_FALSE(FirmwareAllowsFanPanel("0A1B2C3D4E5F"));
    EXPECT_FALSE(FirmwareAllowsFanPanel("100126"));
}

TEST_F(StatusPageTest, SelectDeviceDescribesEveryDeviceAndTitlesTheWindow) {
    // Product texts alone set the bare caption. SelectDevice appends the shown device's
    // description after " - ".
    page.ApplyProductTexts();
    EXPECT_EQ(page.frame().caption, "RAID GUI v0.50.11-5a");
    page.SelectDevice();
    // Each description is the model from the information record followed by the enclosure's fixed
    // volume letters in brackets.
    EXPECT_THAT(page.frame().descriptions, ElementsAre("Twin Box [EH]", "Other Box [G]"));
    EXPECT_EQ(page.frame().caption, "RAID GUI v0.50.11-5a - Twin Box [EH]");
    EXPECT_EQ(page.firmware_text(), "100126.1");
    EXPECT_TRUE(page.fan_panel_allowed());

    // A tab click addresses the device, marks its tab and retitles the window. It also reads the
    // new firmware for the fan panel and applies that position's menu set.
    page.DeviceTabClick(1);
    EXPECT_EQ(selection.current_device, 1U);
    EXPECT_THAT(page.frame().tab_selected, ElementsAre(false, true));
    EXPECT_EQ(page.frame().caption, "RAID GUI v0.50.11-5a - Other Box [G]");
    EXPECT_FALSE(page.fan_panel_allowed());  // 100125.1, no sensor flag
    EXPECT_EQ(page.frame().menu.last_applied(), 0x3D);
}

TEST(DeviceDescription, ModelIsCutToItsTextButNeverBelowSixCharacters) {
    model::InfoRecord info{};
    PutAta(info, model::info::kModel, "", model::info::kModelSize);  // 40 blanks
    // A blank model is trimmed to nothing and padded back to six blanks, then " []" for no
    // volumes.
    EXPECT_EQ(DeviceDescription(info, 2, {}), "       []");          // six blanks, " []"
    PutAta(info, model::info::kModel, "AB", model::info::kModelSize);
    // A zero at index 38 of the 40-byte field is trimmed like a blank, so "AB" is padded to six.
    info[model::info::kModel + 39 - 1] = 0;  // a zero byte at the end is cut as a blank is
    EXPECT_EQ(DeviceDescription(info, 2, {}), "AB     []");
}

TEST(MenuLayout, SetsLayOutTheirImagesInSlotOrder) {
    MenuLayout menu;
    // The expectations match reading the set as one bit per slot, with visible slots numbered in
    // order. 0x37 has bits 0, 1, 2, 4 and 5, so slot 3 hides and slots 4 and 5 become 3 and 4.
    // 0x3D has bits 0, 2, 3, 4 and 5, so slot 1 hides and slots 2 and 3 become 1 and 2.
    EXPECT_TRUE(menu.ApplyMenuSet(0x37));
    // Status, Setup, Firmware, E-mail, SMART, About.
    EXPECT_EQ(menu.slot(0), 0);
    EXPECT_EQ(menu.slot(1), 1);
    EXPECT_EQ(menu.slot(2), 2);
    EXPECT_EQ(menu.slot(3), MenuLayout::kHidden);
    EXPECT_EQ(menu.slot(4), 3);
    EXPECT_EQ(menu.slot(5), 4);
    EXPECT_FALSE(menu.ApplyMenuSet(0x37));  // the same set again moves nothing
    // A different set returns true and moves the images.
    EXPECT_TRUE(menu.ApplyMenuSet(0x3D));
    EXPECT_EQ(menu.slot(1), MenuLayout::kHidden);
    EXPECT_EQ(menu.slot(2), 1);
    EXPECT_EQ(menu.slot(3), 2);
}

TEST_F(StatusPageTest, WatchBoxes) {
    page.SelectDevice();
    // Both tabs are shown first, so hiding one can be checked.
    page.ShowDeviceSlot(0, true);
    page.ShowDeviceSlot(1, true);
    page.DrawStatusPage(true);
    const StatusPageLabels before = page.labels();

    // Unchecking Device1 while Device2 is watched shows Device2.
    records.runtime[0].failure_counter = 4;
    page.WatchBoxClick(0, false);
    EXPECT_FALSE(host.watched[0]);
    EXPECT_FALSE(page.frame().tabs_visible[0]);
    EXPECT_EQ(selection.selected_device, 1U);
    EXPECT_EQ(page.frame().caption, "RAID GUI v0.50.11-5a - Other Box [G]");

    // Unchecking the only checked box hides its tab and leaves the rest as it is.
    records.runtime[1].failure_counter = 4;
    const StatusPageLabels shown = page.labels();
    page.WatchBoxClick(1, false);
    EXPECT_FALSE(page.frame().tabs_visible[1]);
    EXPECT_EQ(selection.selected_device, 1U);
    // Unchecking leaves the counter at 4. Only checking a box resets it.
    EXPECT_EQ(records.runtime[1].failure_counter, 4);
    EXPECT_EQ(page.labels().centre, shown.centre);
    // With no device watched, the page stops drawing.
    EXPECT_EQ(page.DrawStatusPage(true), -1);

    // Checking one again selects it and forgets its failures.
    page.WatchBoxClick(0, true);
    EXPECT_EQ(selection.selected_device, 0U);
    EXPECT_EQ(records.runtime[0].failure_counter, 0);
    // Device 0 is drawn again, so its centre matches the labels from before any click.
    EXPECT_EQ(page.labels().centre, before.centre);
}

TEST_F(StatusPageTest, PageImagesWaitForTheFirstPassAndAnUpgrade) {
    EXPECT_FALSE(page.PageImageClick(Page::kAbout));  // still the first pass
    host.first_pass = false;
    // An upgrade_target of 0 refuses the click even after the first pass. 0x100 lets it through.
    selection.upgrade_target = 0;
    EXPECT_FALSE(page.PageImageClick(Page::kAbout));
    selection.upgrade_target = 0x100;
    EXPECT_TRUE(page.PageImageClick(Page::kFirmware));
    EXPECT_EQ(page.page(), Page::kFirmware);
    // The firmware page opens on position 0 and shows its firmware.
    EXPECT_EQ(page.frame().upgrade_firmware, "100126.1");
    // Its tabs address the other device without changing the shown one.
    page.UpgradeTabClick(1);
    EXPECT_EQ(selection.current_device, 1U);
    EXPECT_EQ(page.frame().upgrade_firmware, "100125.1");
    EXPECT_TRUE(page.PageImageClick(Page::kStatus));
    EXPECT_EQ(selection.current_device, 0U);  // the status page addresses the one it shows
}

// Device2 shown, the firmware page opened (it chooses Device1), back to the status page: the
// page, the caption and the menu are Device2's again.
TEST_F(StatusPageTest, BackFromTheFirmwarePageTheShownDeviceKeepsItsOwnTexts) {
    // Past the first pass, so the page images respond.
    host.first_pass = false;
    page.SelectDevice();
    page.DeviceTabClick(1);
    // ASSERT because the rest only means something once Device2 is shown with its own firmware.
    ASSERT_EQ(page.labels().firmware, "100125.1");
    ASSERT_TRUE(page.PageImageClick(Page::kFirmware));
    EXPECT_EQ(page.frame().upgrade_firmware, "100126.1");
    EXPECT_EQ(page.frame().caption, "RAID GUI v0.50.11-5a - Twin Box [EH]");

    ASSERT_TRUE(page.PageImageClick(Page::kStatus));
    EXPECT_EQ(selection.selected_device, 1U);
    EXPECT_EQ(selection.current_device, 1U);
    EXPECT_EQ(page.labels().firmware, "100125.1");
    EXPECT_EQ(page.frame().caption, "RAID GUI v0.50.11-5a - Other Box [G]");
    // Device2's menu set (0x3D) is applied again, not Device1's from the firmware page.
    EXPECT_EQ(page.frame().menu.last_applied(), 0x3D);
    EXPECT_EQ(page.firmware_text(), "100125.1");
    EXPECT_FALSE(page.fan_panel_allowed());

    // A later refresh draws the shown device's firmware, whatever the current device is.
    selection.current_device = 0;
    page.DrawStatusPage(false);
    EXPECT_EQ(page.labels().firmware, "100125.1");
}

// The only enclosure is unplugged and discovery publishes none: nothing of it stays on the page.
TEST_F(StatusPageTest, WhenNoEnclosureIsLeftThePageShowsWhatAStartWithoutOneShows) {
    // A page that never saw a device supplies the labels and frame a start without enclosures
    // produces. The emptied page is compared with it.
    StatusPage fresh(host, host, clock);
    fresh.ApplyProductTexts();
    const StatusPageLabels at_start = fresh.labels();

    host.first_pass = false;
    page.ApplyProductTexts();
    // Log image on, both tabs shown, Device2 selected and another page open, so ShowNoDevice has
    // something of each kind to undo.
    page.ShowLogImage();
    page.ShowDeviceSlot(0, true);
    page.ShowDeviceSlot(1, true);
    page.DeviceTabClick(1);
    ASSERT_EQ(page.labels().centre, "Normal");
    ASSERT_EQ(page.labels().drives[0].look, DriveLook::kInService);
    ASSERT_TRUE(page.PageImageClick(Page::kAbout));

    selection.published.count = 0;
    page.ShowDeviceSlot(0, false);
    page.ShowDeviceSlot(1, false);
    // ShowNoDevice returns to the status page, keeps tab 0 selected and empties the texts,
    // descriptions and upgrade firmware.
    page.ShowNoDevice();
    const StatusPageLabels& l = page.labels();
    EXPECT_EQ(page.page(), Page::kStatus);
    EXPECT_EQ(l.centre, at_start.centre);
    EXPECT_EQ(l.mode, at_start.mode);
    EXPECT_EQ(l.firmware, at_start.firmware);
    EXPECT_EQ(l.system_capacity, at_start.system_capacity);
    EXPECT_FALSE(l.log_image_visible);
    EXPECT_FALSE(l.fan_panel_visible);
    EXPECT_FALSE(l.buzzer_visible);
    for (const DriveLabels& drive : l.drives) {
        EXPECT_EQ(drive.look, DriveLook::kEmpty);
        EXPECT_EQ(drive.capacity, "");
        EXPECT_EQ(drive.model, "");
    }
    EXPECT_EQ(page.frame().caption, fresh.frame().caption);
    EXPECT_THAT(page.frame().descriptions, ElementsAre("", ""));
    EXPECT_THAT(page.frame().tabs_visible, ElementsAre(false, false));
    EXPECT_THAT(page.frame().tab_selected, ElementsAre(true, false));
    EXPECT_EQ(page.frame().upgrade_firmware, "");
    EXPECT_EQ(page.frame().menu.last_applied(), fresh.frame().menu.last_applied());
    EXPECT_EQ(selection.selected_device, 0U);
    EXPECT_EQ(page.DrawStatusPage(true), -1);
    // Both enclosures went: the page says which went last, and when.
    EXPECT_TRUE(l.verdict.visible);
    // Device2 was the shown one, and the time is the fixed clock cut to hours and minutes.
    EXPECT_EQ(l.verdict.text, "Gone: Device2 was removed at 14:03");
    EXPECT_EQ(l.detection, "Device2 removed");

    // The enclosure comes back: it is drawn whole, not compared with what was shown before.
    selection.published.count = 1;
    // One published entry again. SelectDevice picks position 0, and the next partial draw redraws
    // everything because the page was emptied.
    page.SelectDevice();
    ASSERT_EQ(page.DrawStatusPage(false), 0);
    EXPECT_EQ(page.labels().centre, "Normal");
    EXPECT_EQ(page.labels().drives[0].model.substr(0, 8), "Disk One");
    EXPECT_EQ(page.frame().caption, "RAID GUI v0.50.11-5a - Twin Box [EH]");
    EXPECT_EQ(page.labels().verdict.text, "Healthy");
}

TEST_F(StatusPageTest, ADeviceThatLeftTheListIsNeitherShownNorAddressed) {
    page.DeviceTabClick(1);
    // Device2 is shown when the list shrinks to one entry. SelectDevice moves both the shown and
    // the addressed device back to 0, and the draw succeeds for it.
    selection.published.count = 1;
    page.SelectDevice();
    EXPECT_EQ(selection.selected_device, 0U);
    EXPECT_EQ(selection.current_device, 0U);
    EXPECT_EQ(page.DrawStatusPage(true), 0);
}

TEST(WindowShell, ClosingWaitsForAnUpgradeAndTheProgressBarFollowsThePage) {
    // Closing during an upgrade is refused with a message. Otherwise it is allowed.
    EXPECT_FALSE(AnswerClose(true).allowed);
    EXPECT_EQ(AnswerClose(true).message, "Firmware is upgrading, please wait a moment.");
    EXPECT_TRUE(AnswerClose(false).allowed);
    // The schedule page has its own progress bar. Every other page listed flashes the upgrade
    // page's bar.
    EXPECT_EQ(FlashProgressBar(Page::kSchedule), ProgressBar::kSchedulePage);
    for (const Page page :
         {Page::kStatus, Page::kFirmware, Page::kEmail, Page::kAbout, Page::kSmart}) {
        EXPECT_EQ(FlashProgressBar(page), ProgressBar::kUpgradePage);
    }
}

}  // namespace
}  // namespace raid::pages
