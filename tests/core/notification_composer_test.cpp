// The notification composer and the mail notifier: the lines describing an event and the
// enclosure, with records filled by the drive-status decoder and the record layout.
#include "mail/notification_composer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "device/menu_sets.hpp"
#include "support/ata_text.hpp"
#include "support/drive_records.hpp"

namespace raid::mail {
namespace {

using model::InfoRecord;
using model::StatusSector;
using testing::PutAta;
using testing::SetDrive;
using testing::SetStates;
using Lines = std::vector<std::string>;

namespace status = model::status;
namespace info = model::info;

// Drive state codes are written per drive by SetStates. The cases check the composer's wording for
// each: present, absent, failed and inserted.
constexpr std::uint8_t kInService = model::kStateInService;
constexpr std::uint8_t kFailed = model::kStateFailed;
constexpr std::uint8_t kInserted = model::kStateInserted;
constexpr std::uint8_t kAbsent = 0xFF;  // any code the controller has no state for
// Sectors per drive and per mirror. The expected text shows 931 GB: 1,953,525,168 divided by
// 2,097,152 sectors per gigabyte is 931.5, truncated to 931.
constexpr std::uint64_t kTerabyteDrive = 1'953'525'168;

// Two listed enclosures, on physical drives 2 and 5, each mirroring two 1 TB drives in service.
struct Rig {
    // Entries 0x42 and 0x45 are the two listed devices. Count 2 leaves the trailing zero entries
    // outside the list.
    Rig() {
        devices.entries = {0x42, 0x45, 0, 0};
        devices.count = 2;
        Fill(0, "RAID BOX ONE");
        Fill(1, "RAID BOX TWO");
    }
    // Records are indexed by the low nibble of the list entry, so position 0 (0x42) uses slot 2
    // and position 1 (0x45) uses slot 5. A change made through Record or Info therefore lands in
    // the slot the composer reads for that position.
    StatusSector& Record(std::size_t position) {
        return records.status[devices.entries[position] & 0x0F];
    }
    InfoRecord& Info(std::size_t position) {
        return records.information[devices.entries[position] & 0x0F];
    }
    void Fill(std::size_t position, std::string_view enclosure_model) {
        StatusSector& record = Record(position);
        model::WriteLittleEndian(record, status::kSystemCapacity, status::kCapacitySize,
                                 kTerabyteDrive);
        SetDrive(record, 0, "WDC WD10EZEX-08WN4A0", "WD-WCC6Y0123456", kTerabyteDrive);
        SetDrive(record, 1, "ST1000DM010-2EP102", "Z9A0BCDE", kTerabyteDrive);
        SetStates(record, kInService, kInService);
        // The enclosure model and firmware are written at fixed field sizes. The expected header
        // shows the firmware padded with blanks.
        PutAta(Info(position), info::kModel, enclosure_model, info::kModelSize);
        PutAta(Info(position), info::kFirmware, "v1.08", info::kFirmwareSize);
        // Runtime state is indexed by list position, unlike the status and info records, which use
        // the nibble slot.
        records.runtime[position].menu_set = device::kMenuSetPlain;
    }
    // Nothing is suppressed by default. smart is passed by pointer, so SMART entries a case sets
    // after construction are still seen.
    std::optional<PendingNotification> Compose(MailEventKind kind, std::size_t position, int drive,
                                               std::uint32_t suppressed = 0) const {
        return ComposeNotification(kind, position, drive, {devices, records, suppressed, &smart});
    }

    model::DeviceList devices;
    model::EnclosureRecords records;
    model::SmartRecords smart;
};

// Concatenates the parts in order, so an expected message can be built from the head, per-drive
// blocks and single lines.
Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The defaults describe the first enclosure as Fill leaves it, so a case overrides only the fields
// its change touches. The firmware is blank-padded to eight characters, as the composer prints
// that field.
struct Head {
    std::string event;
    int number = 1;
    std::string model = "RAID BOX ONE";
    std::string firmware = "v1.08   ";
    std::string capacity = "931 GB(1953525168 Sectors)";
};
// These are the five lines that open every composed message: event, device number, enclosure
// model, RAID mode with firmware, and capacity. The drive sections follow them.
Lines HeadLines(const Head& head) {
    return {head.event, fmt::format("Device{} information :", head.number), "Model# " + head.model,
            "Mirroring(RAID1), F/W Rev. " + head.firmware,
            "Configured Capacity : " + head.capacity};
}
// The serial is quoted and blank-padded to twenty characters, while the model is not padded.
Lines Drive1Details() {
    return {"    Model no.: WDC WD10EZEX-08WN4A0", "    Serial no.: \"WD-WCC6Y0123456     \"",
            "    Capacity : 931 GB(1953525168 Sectors)"};
}
Lines Drive2Details() {
    return {"    Model no.: ST1000DM010-2EP102", "    Serial no.: \"Z9A0BCDE            \"",
            "    Capacity : 931 GB(1953525168 Sectors)"};
}
// Present and absent drives share the same detail lines, and only the heading line differs.
const Lines kDrive1Present = Join({{"  HDD1 is present.(SATA)"}, Drive1Details()});
const Lines kDrive2Present = Join({{"  HDD2 is present.(SATA)"}, Drive2Details()});
const std::string kDrive1Fail = "Device1 P0 Hard Disk Drive fail.";
const std::string kDrive2Fail = "Device1 P1 Hard Disk Drive fail.";

// change runs on a fresh Rig before composing. In expected, nullopt means nothing is sent, while
// an empty Lines means a notification is sent with no lines.
struct Case {
    std::string name;
    std::function<void(Rig&)> change;
    MailEventKind kind;
    std::size_t position;
    int drive;
    std::uint32_t suppressed;
    std::optional<Lines> expected;  // nullopt: nothing is to be sent
};

// Each case starts from the two-enclosure Rig and changes one thing. The cases cover drive states,
// blank and non-text fields, capacity units, per-event drive filtering, suppression masks, and
// positions outside the list.
std::vector<Case> Cases() {
    const auto nothing = [](Rig&) {};
    return {
        {"failed second drive of the first enclosure",
         [](Rig& r) { SetStates(r.Record(0), kInService, kAbsent); }, MailEventKind::kHddFail, 0, 1,
         0,
         Join({HeadLines({kDrive2Fail}), kDrive1Present, {"  HDD2 is absent. "}, Drive2Details()})},
        {"an enclosure model of blanks keeps six",
         [](Rig& r) { PutAta(r.Info(0), info::kModel, "", info::kModelSize); },
         MailEventKind::kDeviceRemoved, 0, 0, 0,
         Join({HeadLines({"Device1 RAID system fail.", 1, "      "}), kDrive1Present,
               kDrive2Present})},
        {"a drive model of blanks keeps six",
         [](Rig& r) { SetDrive(r.Record(0), 1, "", "Z9A0BCDE", kTerabyteDrive); },
         MailEventKind::kDeviceRemoved, 0, 0, 0,
         Join({HeadLines({"Device1 RAID system fail."}),
               kDrive1Present,
               {"  HDD2 is present.(SATA)",
                "    Model no.:       ", "    Serial no.: \"Z9A0BCDE            \"",
                "    Capacity : 931 GB(1953525168 Sectors)"}})},
        {"firmware with a control byte is shown in hexadecimal",
         [](Rig& r) {
             // These bytes are copied straight over the firmware field. The expected header shows
             // the first six of them in hexadecimal and drops the last two.
             const std::array<std::uint8_t, 8> firmware{0x01, 0x02, 0x0A, 0x0B,
                                                        0x0C, 0xFF, 0x41, 0x42};
             std::copy(firmware.begin(), firmware.end(), r.Info(0).begin() + info::kFirmware);
         },
         MailEventKind::kDeviceRemoved, 0, 0, 0,
         Join({HeadLines({"Device1 RAID system fail.", 1, "RAID BOX ONE", "01020A0B0CFF"}),
               kDrive1Present, kDrive2Present})},
        {"just below a gigabyte is shown in megabytes",
         [](Rig& r) {
             // 2,097,151 sectors is one short of a gigabyte (2,097,152), so the text falls back to
             // megabytes: 2,097,151 / 2048 = 1023.99, shown as 1023.
             model::WriteLittleEndian(r.Record(0), status::kSystemCapacity, status::kCapacitySize,
                                      2'097'151);
         },
         MailEventKind::kDeviceRemoved, 0, 0, 0,
         Join({HeadLines({"Device1 RAID system fail.", 1, "RAID BOX ONE", "v1.08   ",
                          "1023 MB(2097151 Sectors)"}),
               kDrive1Present, kDrive2Present})},
        {"a gigabyte",
         [](Rig& r) {
             model::WriteLittleEndian(r.Record(0), status::kSystemCapacity, status::kCapacitySize,
                                      2'097'152);
         },
         MailEventKind::kDeviceRemoved, 0, 0, 0,
         Join({HeadLines({"Device1 RAID system fail.", 1, "RAID BOX ONE", "v1.08   ",
                          "1 GB(2097152 Sectors)"}),
               kDrive1Present, kDrive2Present})},
        {"only the low five bytes of a capacity count",
         [](Rig& r) {
             // The sixth byte holds 0x01, which is ignored. The low five bytes hold 0x800 = 2048
             // sectors, exactly 1 MB.
             model::WriteLittleEndian(r.Record(0), status::kSystemCapacity, status::kCapacitySize,
                                      0x0100'0000'0800);
         },
         MailEventKind::kDeviceRemoved, 0, 0, 0,
         Join({HeadLines({"Device1 RAID system fail.", 1, "RAID BOX ONE", "v1.08   ",
                          "1 MB(2048 Sectors)"}),
               kDrive1Present, kDrive2Present})},
        {"a drive failure describes both drives, the absent one included",
         [](Rig& r) { SetStates(r.Record(0), kAbsent, kInService); }, MailEventKind::kHddFail, 0, 0,
         0,
         Join({HeadLines({kDrive1Fail}), {"  HDD1 is absent. "}, Drive1Details(), kDrive2Present})},
        {"other events describe only drives present or failed",
         [](Rig& r) { SetStates(r.Record(0), kAbsent, kInService); }, MailEventKind::kDeviceRemoved,
         0, 0, 0,
         Join({HeadLines({"Device1 RAID system fail."}), {"  HDD1 is absent. "}, kDrive2Present})},
        {"failed and inserted drives", [](Rig& r) { SetStates(r.Record(0), kFailed, kInserted); },
         MailEventKind::kOverHeat, 0, 0, 0,
         Join({HeadLines({"Device1 over heat."}),
               {"  HDD1 was failed, Capacity too small."},
               Drive1Details(),
               {"HDD2 was inserted."}})},
        {"fan failure of the second enclosure", nothing, MailEventKind::kFanFail, 1, 0, 0,
         Join({HeadLines({"Device2 fan fail.", 2, "RAID BOX TWO"}), kDrive1Present,
               kDrive2Present})},
        {"a SMART error names the drive, its worst attribute and its serial",
         [](Rig& r) {
             // This is the SMART entry for position 1, drive 1 (HDD2). The expected line shows the
             // worst attribute as a two-digit hex code with its name, plus the serial from this
             // entry.
             r.smart.drives[1][1] = {.overall = 16,
                                     .overall_known = true,
                                     .worst_attribute = 0x05,
                                     .serial = "Z9A0BCDE"};
         },
         MailEventKind::kSmartError, 1, 1, 0,
         Join({HeadLines({"Device2 HDD2 SMART Error 05-Reallocated sector count (serial "
                          "Z9A0BCDE).",
                          2, "RAID BOX TWO"}),
               kDrive1Present, kDrive2Present})},
        {"a SMART warning whose verdict is no longer known still names its kind", nothing,
         MailEventKind::kSmartWarning, 0, 0, 0,
         Join({HeadLines({"Device1 HDD1 SMART Warning."}), kDrive1Present, kDrive2Present})},
        {"SMART errors suppressed, warnings not", nothing, MailEventKind::kSmartError, 0, 1, 0x10,
         std::nullopt},
        {"removals suppressed", nothing, MailEventKind::kDeviceRemoved, 0, 0, 0x02, std::nullopt},
        {"drive failures still go while removals are suppressed",
         [](Rig& r) { SetStates(r.Record(0), kInService, kAbsent); }, MailEventKind::kHddFail, 0, 1,
         0x02,
         Join({HeadLines({kDrive2Fail}), kDrive1Present, {"  HDD2 is absent. "}, Drive2Details()})},
        {"drive failures suppressed", nothing, MailEventKind::kHddFail, 0, 1, 0x0F, std::nullopt},
        {"a schedule-backup enclosure without an e-mail page still notifies",
         [](Rig& r) {
             // A schedule-capable enclosure with the schedule menu set still gets the full
             // drive-failure message, the same as a plain one.
             r.Info(0)[info::kScheduleSupport] = info::kScheduleSupported;
             r.records.runtime[0].menu_set = device::kMenuSetWithSchedule;
             SetStates(r.Record(0), kInService, kAbsent);
         },
         MailEventKind::kHddFail, 0, 1, 0,
         Join({HeadLines({kDrive2Fail}), kDrive1Present, {"  HDD2 is absent. "}, Drive2Details()})},
        {"a position beyond the list still notifies, without lines", nothing,
         MailEventKind::kDeviceRemoved, 2, 0, 0, Lines{}},
        {"an empty list still notifies, without lines", [](Rig& r) { r.devices.count = 0; },
         MailEventKind::kHddFail, 0, 0, 0, Lines{}},
    };
}

// Each case composes on a new Rig, so no change carries into the next case. The kind is compared
// only when something was composed.
TEST(NotificationComposerTest, ComposesTheLinesOfEachEvent) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.change(rig);
        const std::optional<PendingNotification> composed =
            rig.Compose(c.kind, c.position, c.drive, c.suppressed);
        ASSERT_EQ(composed.has_value(), c.expected.has_value());
        if (composed) {
            EXPECT_EQ(composed->kind, c.kind);
            EXPECT_EQ(composed->event_text, *c.expected);
        }
    }
}

// Each drive's link speed is one nibble of its byte; codes without a name show nothing.
TEST(NotificationComposerTest, NamesTheLinkSpeedOfEachDrive) {
    // Only codes 1 to 3 have names. The other thirteen entries are empty and add nothing after
    // SATA.
    const std::array<std::string_view, 16> names{"", "1.5G", "3G", "6G"};
    for (unsigned code = 0; code < names.size(); ++code) {
        SCOPED_TRACE(code);
        Rig rig;
        // Drive 2 gets the complementary code in the high nibble, so each pass checks two codes.
        // Code 2 writes 0xD2, naming drive 1 3G and leaving drive 2, at code 13, unnamed.
        const unsigned other = 15 - code;
        rig.Record(0)[status::kLinkSpeeds] = static_cast<std::uint8_t>(code | other << 4);
        const auto composed = rig.Compose(MailEventKind::kDeviceRemoved, 0, 0);
        ASSERT_TRUE(composed.has_value());
        const Lines& lines = composed->event_text;
        // Thirteen lines: five for the head plus four per present drive, with HDD1's heading at
        // index 5 and HDD2's at index 9.
        ASSERT_EQ(lines.size(), 13U);
        EXPECT_EQ(lines[5], fmt::format("  HDD1 is present.(SATA{})", names[code]));
        EXPECT_EQ(lines[9], fmt::format("  HDD2 is present.(SATA{})", names[other]));
    }
}

}  // namespace
}  // namespace raid::mail
