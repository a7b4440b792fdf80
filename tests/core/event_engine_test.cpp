// The event engine: header blocks, drive and rebuild events, and the day log it keeps in a
// store of log files, with drive states taken into the records by the drive-status decoder.
#include "events/event_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "model/status_decoder.hpp"
#include "support/ata_text.hpp"
#include "support/drive_records.hpp"
#include "support/recording_notifier.hpp"

namespace raid::events {
namespace {

using model::InfoRecord;
using model::StatusSector;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

namespace status = model::status;

// 83 hyphens.
constexpr std::string_view kSeparator =
    "-----------------------------------------------------------------------------------";
// Every line the engine stamps ends with this text, because the rig's clock is fixed.
constexpr std::string_view kStamp = "2026/12/12 14:05:09";
// The name of the day log file for the rig clock's day.
constexpr std::string_view kToday = "261212.log";
// The state code of a drive that is not there, shown in lines as "[FF]".
constexpr std::uint8_t kAbsentCode = 0xFF;

using testing::PutAta;
using testing::RecordingNotifier;
using Call = RecordingNotifier::Call;
namespace answer = model::answer;

using testing::DriveStatusAnswer;
using testing::SetDrive;
using testing::SetStates;

// A mirroring enclosure with two drives in service.
void FillEnclosure(StatusSector& record, InfoRecord& info, std::string_view model) {
    // Fills one enclosure with two healthy drives. The drives' capacities differ by one sector, so
    // the expected lines can tell the two drives apart.
    model::WriteLittleEndian(record, status::kSystemCapacity, status::kCapacitySize, 976773168);
    SetDrive(record, 0, "WDC WD5000AAKS", "WD-WCAPW1234567", 976773168);
    SetDrive(record, 1, "ST3500418AS", "9VM12345", 976773169);
    SetStates(record, 0, 0);
    PutAta(info, model::info::kModel, model, model::info::kModelSize);
    // These four bytes print in the block head as their hex digits, "140403.1".
    const std::array<std::uint8_t, 4> firmware{0x14, 0x04, 0x03, 0x01};
    std::copy(firmware.begin(), firmware.end(), info.begin() + model::info::kFirmware);
}

// Serial numbers are printed in quotes, padded with spaces to the field width.
constexpr char kDrive1Serial[] = "    Serial no.: \"WD-WCAPW1234567     \"";
constexpr char kDrive1Capacity[] = "    Capacity : 465 GB(976773168 Sectors)";
constexpr char kDrive2Serial[] = "    Serial no.: \"9VM12345            \"";
constexpr char kDrive2Capacity[] = "    Capacity : 465 GB(976773169 Sectors)";

// The head lines every block of a FillEnclosure enclosure starts with. The only thing that changes
// between blocks is the model and the device number.
Lines BlockHead(int number, std::string_view model) {
    return {fmt::format("Device{} information :", number), fmt::format("Model# {}", model),
            "Mirroring(RAID1), F/W Rev. 140403.1",
            "Configured Capacity : 465 GB(976773168 Sectors)", "RAID Status : 0x00"};
}
// Present-drive lines as the engine writes them for each drive, spacing included.
Lines Drive1Present() {
    return {"  HDD1 is present.[00] ", "    Model no.: WDC WD5000AAKS", kDrive1Serial,
            kDrive1Capacity};
}
Lines Drive2Present() {
    return {"  HDD2 is present. [00] ", "    Model no.: ST3500418AS", kDrive2Serial,
            kDrive2Capacity};
}
Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
Lines FullBlock(int number, std::string_view model) {
    return Join({BlockHead(number, model), Drive1Present(), Drive2Present()});
}
// The stamp is appended directly, so the text has to carry its own ", " or " " before it.
std::string Stamped(std::string_view text) {
    return fmt::format("{}{}", text, kStamp);
}

// The engine with everything it reads and writes: two enclosures, both drives in service.
struct Rig {
    // The low nibble of each device entry picks the record slot. So 0x42 selects slot 2 and 0x45
    // selects slot 5, and FillEnclosure fills those slots.
    explicit Rig(AlertMemory* alerted = nullptr) : memory(alerted) {
        devices.entries = {0x42, 0x45, 0, 0};  // positions 0 and 1 on physical drives 2 and 5
        devices.count = 2;
        FillEnclosure(Record(0), records.information[2], "RAID BOX ONE");
        FillEnclosure(Record(1), records.information[5], "RAID BOX TWO");
    }

    StatusSector& Record(std::size_t position) {
        // Maps a position to its status sector through the device entry's low nibble, the same
        // slot the engine is expected to use.
        return records.status[devices.entries[position] & 0x0F];
    }

    // The run that opens the log at start-up; later runs are ordinary refreshes.
    void StartUp(std::uint8_t mask = 0x03) {
        // The engine reads first_pass through the lambda given to it. The flag is true only while
        // this call runs.
        first_pass = true;
        engine.WriteEvents(mask);
        first_pass = false;
    }

    // Runs the engine and returns the lines it added to the day log.
    Lines Run(std::uint8_t mask = 0x03) {
        const std::size_t before = engine.LogLines().size();
        engine.WriteEvents(mask);
        const Lines& lines = engine.LogLines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
    }
    const Lines& Log() const { return engine.LogLines(); }
    Lines Saved(std::string_view name = kToday) const { return store.Lines(std::string(name)); }

    model::DeviceList devices;
    model::EnclosureRecords records;
    bool first_pass = false;
    model::ChangeLines change_lines;
    Lines other_lines;
    model::RequestFlags requests{0};
    RecordingNotifier notifier;
    platform::FixedWallClock clock{{2026, 12, 12, 14, 5, 9}};
    MemoryDayLogs store;
    Lines reports;
    model::SmartRecords smart;
    AlertMemory* memory;
    // Declared last, so every member it refers to is built before it. Both lambdas capture the rig
    // itself.
    EventEngine engine{{devices, records, [this] { return first_pass; }, change_lines, other_lines,
                        requests, notifier, clock, store, "RAID GUI 1.0",
                        [this](std::string text) { reports.push_back(std::move(text)); }, smart,
                        memory}};
};

TEST(EventEngine, StartUpAppendsHeaderToTodaysFile) {
    Rig r;
    // An existing file for today is kept, and the header is written after its lines.
    r.store.Put(std::string(kToday), {"earlier line"});
    r.Record(1)[status::kDriveFlags] = 0x24;  // taken as it is, not as an event later

    r.StartUp(0x01);  // only the first enclosure is watched

    const Lines expected =
        Join({{"earlier line", std::string(kSeparator), Stamped("RAID GUI 1.0 has started from ")},
              FullBlock(1, "RAID BOX ONE"),
              {std::string(kSeparator)}});
    EXPECT_EQ(r.Log(), expected);
    EXPECT_EQ(r.Saved(), expected);
    // Drive flags seen at start-up are recorded as last logged, so later runs compare against them
    // instead of reporting them as events.
    EXPECT_EQ(r.engine.last_logged_drive_flags(0), 0x22);
    EXPECT_EQ(r.engine.last_logged_drive_flags(1), 0x24);

    // The drive absent at start is no event, yet it is told of once.
    EXPECT_THAT(r.notifier.calls,
                ElementsAre(RecordingNotifier::Call{MailEventKind::kHddFail, 1, 0}));

    // A refresh that finds nothing new leaves the file alone.
    EXPECT_TRUE(r.Run().empty());
    EXPECT_EQ(r.store.save_count(), 1);
    EXPECT_EQ(r.notifier.calls.size(), 1U);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_FALSE(r.engine.log_file_failed());
}

// A read that failed leaves its fields out of the device block: the zero record is not
// described as a striped array of 0 MB with no drives.
TEST(EventEngine, TheDeviceBlockSaysWhatCouldNotBeRead) {
    Rig r;
    // Only the drive-status read is marked failed. The model and firmware come from the controller
    // information, which is still printed.
    r.records.runtime[0].reads.Record(model::StatusRead::kDriveStatus,
                                      device::ResultOfStatus(0xE0));
    r.StartUp(0x01);
    const Lines expected =
        Join({{std::string(kSeparator), Stamped("RAID GUI 1.0 has started from ")},
              {"Device1 information :", "Model# RAID BOX ONE",
               "RAID mode (could not be read), F/W Rev. 140403.1",
               "Configured Capacity : (could not be read)", "RAID Status : (could not be read)",
               "  HDD1 (could not be read)", "  HDD2 (could not be read)"},
              {std::string(kSeparator)}});
    EXPECT_EQ(r.Log(), expected);

    // The controller information alone failing leaves the drive status as read.
    Rig info_only;
    info_only.records.runtime[0].reads.Record(model::StatusRead::kControllerInfo,
                                              device::CommandResult::kNoReply);
    info_only.StartUp(0x01);
    EXPECT_EQ(info_only.Log(),
              Join({{std::string(kSeparator), Stamped("RAID GUI 1.0 has started from ")},
                    FullBlock(1, "RAID BOX ONE"),
                    {std::string(kSeparator)}}));
}

// Carriage returns, line feeds and the escape byte from the enclosure's texts each become '?'.
// Every log line therefore stays a single line.
TEST(EventEngine, EnclosureTextsCannotForgeLogLines) {
    Rig r;
    // A drive model and an enclosure model that carry line ends and a terminal escape.
    SetDrive(r.Record(0), 0, "EVIL\r\nD1 HDD2 was removed", "SN\n1", 976773168);
    PutAta(r.records.information[2], model::info::kModel, "BOX\x1B[2J\n", model::info::kModelSize);
    r.StartUp(0x01);
    for (const std::string& line : r.Log()) {
        EXPECT_EQ(line.find_first_of("\r\n\x1B"), std::string::npos) << line;
    }
    const Lines& log = r.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "    Model no.: EVIL??D1 HDD2 was removed"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Model# BOX?[2J?"), log.end());
    // One line per field, as for any enclosure.
    EXPECT_EQ(
        log.size(),
        Join({{std::string(kSeparator), ""}, FullBlock(1, ""), {std::string(kSeparator)}}).size());
}

TEST(EventEngine, StartUpWithoutTodaysFileBeginsWithTheStartLine) {
    Rig r;
    r.StartUp();
    EXPECT_EQ(r.Log(), Join({{std::string(kSeparator), Stamped("RAID GUI 1.0 has started from ")},
                             FullBlock(1, "RAID BOX ONE"),
                             FullBlock(2, "RAID BOX TWO"),
                             {std::string(kSeparator)}}));
    EXPECT_EQ(r.Saved(), r.Log());
}

// Two seconds before midnight, so the seven seconds added below move the clock into the next day.
TEST(EventEngine, FirstRunAfterMidnightStartsTheNewDaysFile) {
    Rig r;
    r.clock.Set({2026, 12, 12, 23, 59, 58});
    r.StartUp();
    const Lines yesterday = r.Log();
    SetStates(r.Record(0), kAbsentCode, 0);  // changes with the day: logged in the day's next run

    r.clock.AdvanceSeconds(7);
    // Called directly, not through Run, because the new day's file replaces the log the slice
    // would be taken from.
    r.engine.WriteEvents(0x01);

    // The new day gets a header without the start line. The drive that went absent is only
    // described in the block, and the removal event is logged by the following run with the new
    // day's stamp.
    const Lines expected = Join({{std::string(kSeparator)},
                                 BlockHead(1, "RAID BOX ONE"),
                                 {"  HDD1 is absent. [FF] ", "    Model no.:WDC WD5000AAKS",
                                  kDrive1Serial, kDrive1Capacity},
                                 Drive2Present(),
                                 {std::string(kSeparator)}});
    EXPECT_EQ(r.Log(), expected);
    EXPECT_EQ(r.Saved("261213.log"), expected);
    // The earlier day's file keeps exactly what was logged before midnight.
    EXPECT_EQ(r.Saved("261212.log"), yesterday);

    EXPECT_THAT(r.Run(0x01), ElementsAre("D1 HDD1 was removed, [FF] 2026/12/13 00:00:05"));
}

TEST(EventEngine, DriveThatGoesAndComesBack) {
    struct Case {
        int drive;
        std::string removed;
        std::string initialized;
        Lines drive_lines;
    };
    const Case cases[] = {
        {0,
         "D2 HDD1 was removed, [FF] ",
         "D2 HDD1 was initialized. [00] ",
         {"  Model no.: WDC WD5000AAKS", "  Serial no.: \"WD-WCAPW1234567     \"",
          "  Capacity : 465 GB(976773168 Sectors)"}},
        {1,
         "D2 HDD2 was removed, [FF] ",
         "D2 HDD2 was initialized, [00] ",
         {"  Model no.: ST3500418AS", "  Serial no.: \"9VM12345            \"",
          "  Capacity : 465 GB(976773169 Sectors)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        Rig r;
        r.StartUp();
        const int saves = r.store.save_count();
        StatusSector& record = r.Record(1);

        // Marks only the case's drive of the second enclosure as absent and leaves the other one
        // present.
        SetStates(record, c.drive == 0 ? kAbsentCode : 0, c.drive == 1 ? kAbsentCode : 0);
        EXPECT_THAT(r.Run(), ElementsAre(Stamped(c.removed)));
        EXPECT_THAT(r.notifier.calls,
                    ElementsAre(RecordingNotifier::Call{MailEventKind::kHddFail, 1, c.drive}));
        EXPECT_EQ(r.requests.load(), 0);
        EXPECT_TRUE(r.Run().empty());  // still absent: nothing more

        SetStates(record, 0, 0);
        EXPECT_EQ(r.Run(), Join({{Stamped(c.initialized)}, c.drive_lines}));
        // A returning drive raises the SMART-thresholds request, while its removal raised nothing.
        // The notifier is told only of the removal, and each of the two events saves the file
        // once.
        EXPECT_EQ(r.requests.load(), model::kRequestSmartThresholds);
        EXPECT_EQ(r.notifier.calls.size(), 1U);
        EXPECT_EQ(r.store.save_count(), saves + 2);
        EXPECT_EQ(r.Saved(), r.Log());
    }
}

TEST(EventEngine, FailedAndInsertedDriveEvents) {
    const Lines drive1 = {"  Model no.: WDC WD5000AAKS", "  Serial no.: \"WD-WCAPW1234567     \"",
                          "  Capacity : 465 GB(976773168 Sectors)"};
    const Lines drive2 = {"  Model no.: ST3500418AS", "  Serial no.: \"9VM12345            \"",
                          "  Capacity : 465 GB(976773169 Sectors)"};
    struct Case {
        std::uint8_t first;
        std::uint8_t second;
        Lines lines;
    };
    // Codes 9 and 18 are failures, each followed by the drive's three description lines. Code 6 is
    // an insertion and gets a single line.
    const Case cases[] = {
        {9, 0, Join({{Stamped("D1 HDD1 was failed, [09] ")}, drive1})},
        {18, 0, Join({{Stamped("D1 HDD1 was failed, Rebuilding failure, [12] ")}, drive1})},
        {0, 9, Join({{Stamped("D1 HDD2 was failed, Capacity too small. [09] ")}, drive2})},
        {0, 18, Join({{Stamped("D1 HDD2 was failed, Rebuilding failure. [12] ")}, drive2})},
        {6, 0, {Stamped("D1 HDD1 was inserted, [06] ")}},
        {0, 6, {Stamped("D1 HDD2 was inserted, [06] ")}},
        // Both drives change in one refresh: the first drive's lines come first.
        {6,
         kAbsentCode,
         {Stamped("D1 HDD1 was inserted, [06] "), Stamped("D1 HDD2 was removed, [FF] ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.first} << "/" << int{c.second});
        Rig r;
        r.StartUp();
        SetStates(r.Record(0), c.first, c.second);
        EXPECT_EQ(r.Run(), c.lines);
        // A failed code that turns into the other failed code is no new event.
        SetStates(r.Record(0), c.first == 9 ? 18 : c.first, c.second == 9 ? 18 : c.second);
        EXPECT_TRUE(r.Run().empty());
    }
}

TEST(EventEngine, RebuildProgressAndItsEnd) {
    struct Case {
        std::string name;
        bool into_first;  // the first drive is the target (state code 1)
        std::vector<std::uint8_t> percents;
        std::pair<std::uint8_t, std::uint8_t> end_states;
        std::string direction;
        std::vector<std::uint8_t> logged;
        Lines end;
    };
    const Case cases[] = {
        {"done into first drive",
         true,
         {0, 0, 37, 37, 99},
         {0, 0},
         "HDD2 --> HDD1",
         {0, 37, 99},
         {Stamped("D1 HDD2 --> HDD1 Done, ")}},
        {"done into second drive",
         false,
         {99},
         {0, 0},
         "HDD1 --> HDD2",
         {99},
         {Stamped("D1 HDD1 --> HDD2 Done, ")}},
        {"ended at 98 %",
         false,
         {12, 98},
         {0, 0},
         "HDD1 --> HDD2",
         {12, 98},
         {Stamped("D1 HDD1 OK, HDD2 OK, ")}},
        {"ended with a drive failed",
         false,
         {99},
         {9, 0},
         "HDD1 --> HDD2",
         {99},
         {Stamped("D1 HDD1 was failed, [09] "), "  Model no.: WDC WD5000AAKS",
          "  Serial no.: \"WD-WCAPW1234567     \"", "  Capacity : 465 GB(976773168 Sectors)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        StatusSector& record = r.Record(0);
        SetStates(record, c.into_first ? 1 : 0, c.into_first ? 0 : 1);
        record[status::kProgressPercent] = c.percents.front();

        // A rebuild running at start-up is logged after the header.
        r.StartUp(0x01);
        // The progress line seen at start-up is the last line of the start-up log, right after the
        // header's closing separator.
        Lines progress = {r.Log().back()};
        for (std::size_t k = 1; k < c.percents.size(); ++k) {
            record[status::kProgressPercent] = c.percents[k];
            const Lines added = r.Run(0x01);
            progress.insert(progress.end(), added.begin(), added.end());
        }
        Lines expected_progress;
        for (const std::uint8_t percent : c.logged) {
            expected_progress.push_back(fmt::format("D1 {} {}%, {}", c.direction, percent, kStamp));
        }
        EXPECT_EQ(progress, expected_progress);

        SetStates(record, c.end_states.first, c.end_states.second);
        EXPECT_EQ(r.Run(0x01), c.end);
        // Once the rebuild has ended, the last logged progress goes back to 0xFF. The following
        // run then logs nothing.
        EXPECT_EQ(r.engine.last_logged_progress(0), 0xFF);
        EXPECT_TRUE(r.Run(0x01).empty());
        EXPECT_EQ(r.Saved(), r.Log());
    }
}

TEST(EventEngine, DeviceBlockOfEachDriveState) {
    struct Case {
        int drive;
        std::uint8_t code;
        std::string_view serial;
        Lines lines;
    };
    const Case cases[] = {
        // An absent drive that never had a serial number gets its state line only.
        {0, kAbsentCode, "", {"  HDD1 is absent. [FF] "}},
        {1, kAbsentCode, "", {"  HDD2 is absent. [FF] "}},
        {0,
         kAbsentCode,
         "WD-WCAPW1234567",
         {"  HDD1 is absent. [FF] ", "    Model no.:WDC WD5000AAKS", kDrive1Serial,
          kDrive1Capacity}},
        {1,
         kAbsentCode,
         "9VM12345",
         {"  HDD2 is absent. [FF] ", "    Model no.: ST3500418AS", kDrive2Serial, kDrive2Capacity}},
        {0,
         9,
         "WD-WCAPW1234567",
         {"  HDD1 was failed, Unmatched SSD. [09] ", "    Model no.: WDC WD5000AAKS", kDrive1Serial,
          kDrive1Capacity}},
        {0,
         18,
         "WD-WCAPW1234567",
         {"  HDD1 was failed, Rebuilding failure. [12] ", "  HDD1 was failed, Unmatched SSD. [12] ",
          "    Model no.: WDC WD5000AAKS", kDrive1Serial, kDrive1Capacity}},
        {1,
         18,
         "9VM12345",
         {Stamped("  HDD2 was failed, Rebuilding failure. [12] "),
          "  HDD2 was failed, Unmatched SSD. [12] ", "    Model no.: ST3500418AS", kDrive2Serial,
          kDrive2Capacity}},
        {0, 6, "WD-WCAPW1234567", {"HDD1 was inserted. [06] "}},
        {1, 6, "9VM12345", {"HDD2 was inserted. [06] "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.drive << ": " << int{c.code});
        Rig r;
        StatusSector& record = r.Record(0);
        const status::DriveFields& fields = status::kDrives[static_cast<std::size_t>(c.drive)];
        // The serial field is cleared first, so the cases with an empty serial really have none.
        std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(fields.serial),
                    status::kSerialSize, 0);
        if (!c.serial.empty()) {
            PutAta(record, fields.serial, c.serial, status::kSerialSize);
        }
        SetStates(record, c.drive == 0 ? c.code : 0, c.drive == 1 ? c.code : 0);

        r.StartUp(0x01);

        const Lines expected = c.drive == 0
                                   ? Join({BlockHead(1, "RAID BOX ONE"), c.lines, Drive2Present()})
                                   : Join({BlockHead(1, "RAID BOX ONE"), Drive1Present(), c.lines});
        // Drops the separator and start line in front and the closing separator at the end,
        // leaving only the device block.
        EXPECT_EQ(Lines(r.Log().begin() + 2, r.Log().end() - 1), expected);
    }
}

TEST(EventEngine, DeviceListChangeWritesPendingLinesAndHeader) {
    Rig r;
    r.StartUp();
    // A drive found absent in the same run that writes the new list's header is only described in
    // the block, but the notifier is still told once.
    SetStates(r.Record(1), 0, kAbsentCode);  // seen with the new list: shown, not an event
    r.change_lines.Append("D2 New Device was found.");
    r.change_lines.Append("    Device had changed.");

    EXPECT_EQ(r.Run(), Join({{std::string(kSeparator), Stamped("D2 New Device was found."),
                              Stamped("    Device had changed.")},
                             FullBlock(1, "RAID BOX ONE"),
                             BlockHead(2, "RAID BOX TWO"),
                             Drive1Present(),
                             {"  HDD2 is absent. [FF] ", "    Model no.: ST3500418AS",
                              kDrive2Serial, kDrive2Capacity, std::string(kSeparator)}}));
    // The pending change lines are consumed by the run that writes them.
    EXPECT_FALSE(r.change_lines.pending);
    EXPECT_TRUE(r.change_lines.lines.empty());
    EXPECT_TRUE(r.Run().empty());
    EXPECT_THAT(r.notifier.calls,
                ElementsAre(RecordingNotifier::Call{MailEventKind::kHddFail, 1, 1}));
    EXPECT_EQ(r.Saved(), r.Log());
}

TEST(EventEngine, LinesFromElsewhereFollowTheEventsAndAreSaved) {
    Rig r;
    r.StartUp();
    // Lines handed in from elsewhere are taken in as given, with no stamp added. They go after the
    // first enclosure's events and before the second's.
    r.other_lines = {"D1 Buzzer was set off.", "D1 Backup period was set."};
    SetStates(r.Record(0), kAbsentCode, 0);
    SetStates(r.Record(1), kAbsentCode, 0);

    // They are taken in after the first enclosure's events.
    EXPECT_THAT(r.Run(),
                ElementsAre(Stamped("D1 HDD1 was removed, [FF] "), "D1 Buzzer was set off.",
                            "D1 Backup period was set.", Stamped("D2 HDD1 was removed, [FF] ")));
    EXPECT_TRUE(r.other_lines.empty());
    EXPECT_EQ(r.Saved(), r.Log());

    // With no enclosure listed they wait; they are saved as soon as they are in the log.
    r.devices.count = 0;
    r.other_lines = {"D1 Buzzer was set on."};
    // With no enclosure listed, these lines stay where they are. Once one is listed they go in,
    // even with no position refreshed (mask 0).
    EXPECT_TRUE(r.Run(0).empty());
    r.devices.count = 1;
    EXPECT_THAT(r.Run(0), ElementsAre("D1 Buzzer was set on."));
    EXPECT_EQ(r.Saved(), r.Log());
}

TEST(EventEngine, FailingWritesAreReportedOnceAndTheLogIsKept) {
    Rig r;
    // With saves failing from the start, the failure is reported once. The report names today's
    // file and the error text.
    r.store.SetSavesFail(true);
    r.StartUp();
    const Lines header = r.Log();
    ASSERT_EQ(r.reports.size(), 1U);
    EXPECT_THAT(r.reports[0], HasSubstr(std::string(kToday)));
    EXPECT_THAT(r.reports[0], HasSubstr("no space left on device"));
    EXPECT_TRUE(r.engine.log_file_failed());  // the monitor's exit status tells of it

    // Today's file is still missing, yet the day has begun: no second header, nothing lost.
    SetStates(r.Record(0), kAbsentCode, 0);
    EXPECT_THAT(r.Run(), ElementsAre(Stamped("D1 HDD1 was removed, [FF] ")));
    // The log held in memory keeps the header, so the next event is appended after it instead of
    // starting a second header.
    EXPECT_EQ(Lines(r.Log().begin(), r.Log().end() - 1), header);
    EXPECT_EQ(r.reports.size(), 1U);

    // Writing works again: the next run saves everything, even without a new event.
    r.store.SetSavesFail(false);
    // The first run after saves work again writes the whole log, even though it adds no line.
    EXPECT_TRUE(r.Run().empty());
    EXPECT_EQ(r.Saved(), r.Log());

    // A new spell of failures is reported again.
    r.store.SetSavesFail(true);
    // Changing the drive back to present gives an event to save. That save fails again, which
    // counts as a new spell and is reported a second time.
    SetStates(r.Record(0), 0, 0);
    r.Run();
    EXPECT_EQ(r.reports.size(), 2U);
}

TEST(EventEngine, UnreadableFileIsNotWrittenOverAndIsMergedOnceReadable) {
    Rig r;
    r.store.Put(std::string(kToday), {"earlier line"});
    // The file exists but cannot be read. The engine must not save over it, so the save count
    // stays 0 and the file keeps its single line.
    r.store.SetUnreadable(std::string(kToday), true);

    r.StartUp();
    const Lines header = r.Log();
    ASSERT_EQ(r.reports.size(), 1U);
    EXPECT_THAT(r.reports[0], HasSubstr(std::string(kToday)));
    EXPECT_THAT(r.reports[0], HasSubstr("access denied"));
    EXPECT_TRUE(r.engine.log_file_failed());
    SetStates(r.Record(0), kAbsentCode, 0);
    r.Run();
    EXPECT_EQ(r.reports.size(), 1U);
    EXPECT_EQ(r.store.save_count(), 0);
    EXPECT_EQ(r.Saved(), Lines{"earlier line"});

    r.store.SetUnreadable(std::string(kToday), false);
    r.Run();
    // Once the file is readable, its lines go first, followed by everything the engine held in
    // memory.
    const Lines expected =
        Join({{"earlier line"}, header, {Stamped("D1 HDD1 was removed, [FF] ")}});
    EXPECT_EQ(r.Log(), expected);
    EXPECT_EQ(r.Saved(), expected);
    // Each line keeps its own priority when the file's lines go in front.
    EXPECT_EQ(r.engine.LinePriority(0), model::LinePriority::kInfo);
    EXPECT_EQ(r.engine.LinePriority(expected.size() - 1), model::LinePriority::kError);
}

// How loud each line is, for the journal: a failure is critical, a removal an error, other
// changes notices, the descriptions around them information.
TEST(EventEngine, EachLineCarriesItsPriority) {
    using model::LinePriority;
    struct Case {
        std::uint8_t first;
        std::uint8_t second;
        LinePriority priority;  // of the event's first line
    };
    const Case cases[] = {
        {9, 0, LinePriority::kCritical},
        {18, 0, LinePriority::kCritical},
        {kAbsentCode, 0, LinePriority::kError},
        {6, 0, LinePriority::kNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.first});
        Rig r;
        r.StartUp();
        const std::size_t before = r.Log().size();
        SetStates(r.Record(0), c.first, c.second);
        const Lines added = r.Run();
        ASSERT_FALSE(added.empty());
        EXPECT_EQ(r.engine.LinePriority(before), c.priority);
        for (std::size_t i = before + 1; i < r.Log().size(); ++i) {
            EXPECT_EQ(r.engine.LinePriority(i), LinePriority::kInfo) << r.Log()[i];
        }
    }
    Rig r;
    r.StartUp();
    // Index 0 is the separator and index 1 the start line, which is a notice. A line from
    // elsewhere is also a notice.
    EXPECT_EQ(r.engine.LinePriority(1), LinePriority::kNotice) << r.Log()[1];  // has started
    EXPECT_EQ(r.engine.LinePriority(2), LinePriority::kInfo) << r.Log()[2];
    r.other_lines.push_back("D1 Buzzer Mute(setted): ON, 2026/12/12 14:05:09");
    r.Run();
    EXPECT_EQ(r.engine.LinePriority(r.Log().size() - 1), LinePriority::kNotice);
}

// The clock is set back to a day that already has a file. That file is loaded and the event is
// appended to it without a header, while today's file stays as it was.
TEST(EventEngine, ClockSetBackToADayWithAFileLoadsThatFile) {
    Rig r;
    r.StartUp();
    const Lines today = r.Log();
    r.store.Put("261211.log", {"the day before"});
    r.clock.Set({2026, 12, 11, 9, 0, 0});
    SetStates(r.Record(0), kAbsentCode, 0);

    r.engine.WriteEvents(0x03);
    const Lines expected = {"the day before", "D1 HDD1 was removed, [FF] 2026/12/11 09:00:00"};
    EXPECT_EQ(r.Log(), expected);
    EXPECT_EQ(r.Saved("261211.log"), expected);
    EXPECT_EQ(r.Saved(), today);
}

TEST(EventEngine, EntryOutsideTheRecordTablesIsSkipped) {
    Rig r;
    // Low nibble 0xF selects a slot outside the record tables, so position 0 is skipped. The
    // second enclosure is still numbered Device2.
    r.devices.entries[0] = 0x4F;
    r.StartUp();
    EXPECT_EQ(r.Log(), Join({{std::string(kSeparator), Stamped("RAID GUI 1.0 has started from ")},
                             FullBlock(2, "RAID BOX TWO"),
                             {std::string(kSeparator)}}));
}

// The controller's answers, taken in by the decoders as a refresh takes them in.

// A rebuild-status answer: `status_byte`, at `percent` of the way.
model::Answer RebuildAnswer(std::uint8_t status_byte, std::uint8_t percent) {
    // A total byte of 100 with the position byte set to the percent puts the rebuild at that
    // percent of the way.
    model::Answer a{};
    a[answer::kRebuildStatus] = status_byte;
    a[answer::kRebuildTotal + 5] = 100;
    a[answer::kRebuildPosition + 4] = percent;
    return a;
}

// What one refresh of an enclosure read: the drive status, and the rebuild status if read.
struct Reading {
    std::uint8_t first;
    std::uint8_t second;
    std::optional<std::uint8_t> rebuild = std::nullopt;
    std::uint8_t percent = 0;
};

// Decodes the readings into the position's runtime and status record the way a refresh would. The
// rebuild status is decoded only when the reading carries one.
void Decode(Rig& r, std::size_t position, const Reading& reading) {
    StatusSector& record = r.Record(position);
    model::DeviceRuntime& device = r.records.runtime[position];
    model::DecodeDriveStatus(DriveStatusAnswer(record, reading.first, reading.second), device,
                             record);
    if (reading.rebuild) {
        model::DecodeRebuildStatus(RebuildAnswer(*reading.rebuild, reading.percent), device,
                                   record);
    }
}

constexpr std::uint8_t kFailed = 9;
constexpr std::uint8_t kRebuildFailure = 18;
constexpr std::uint8_t kTarget = 1;

// The notifier is told when a drive turns failed. Further failure codes, an absent drive or a
// rebuild failure within the same spell tell nothing more, until the drive has been good again.
TEST(EventEngine, DriveFailuresAreToldOncePerChange) {
    struct Step {
        Reading reading;
        std::vector<int> told;  // drives of the first enclosure named by "Hard Disks Fail"
    };
    struct Case {
        std::string name;
        Reading at_start;
        std::vector<Step> steps;
        std::uint8_t menu_set = 0x3D;
    };
    const Case cases[] = {
        {"a present drive fails, is pulled, is replaced, then the other fails",
         {0, 0},
         {{{0, kFailed}, {1}},
          {{0, kFailed}, {}},
          {{0, kRebuildFailure}, {}},
          {{0, kAbsentCode}, {}},  // pulled out: the same spell, not told again
          {{0, 0}, {}},
          {{kFailed, 0}, {0}}}},
        {"a schedule-backup enclosure", {0, 0}, {{{kFailed, 0}, {0}}, {{kFailed, 0}, {}}}, 0x37},
        {"a rebuild fails and its target is marked failed",
         {0, kTarget, model::kRebuildRunning, 40},
         {{{0, kTarget, model::kRebuildRunning, 70}, {}},
          {{0, kRebuildFailure, model::kRebuildFailed}, {1}},
          {{0, kRebuildFailure, model::kRebuildFailed}, {}}}},
        {"the controller gives up a rebuild into the first drive",
         {kTarget, 0, model::kRebuildRunning, 10},
         {{{0, 0, model::kRebuildFailed}, {0}}, {{0, 0, model::kRebuildFailed}, {}}}},
        {"a rebuild that completes",
         {0, kTarget, model::kRebuildRunning, 99},
         {{{0, 0, model::kRebuildNone}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.records.runtime[0].menu_set = c.menu_set;
        // The starting states are decoded before start-up, so a running rebuild or healthy drives
        // are the baseline and nothing is told at start.
        Decode(r, 0, c.at_start);
        r.StartUp();
        ASSERT_TRUE(r.notifier.calls.empty());
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE(k);
            r.notifier.calls.clear();
            Decode(r, 0, c.steps[k].reading);
            r.Run();
            std::vector<Call> expected;
            for (const int drive : c.steps[k].told) {
                expected.push_back({MailEventKind::kHddFail, 0, drive});
            }
            EXPECT_EQ(r.notifier.calls, expected);
        }
    }
}

TEST(EventEngine, DrivesDownAtStartUpOrInAnEnclosureThatJoinsAreToldOnce) {
    // At start-up every drive already down is told once. The second enclosure, with both drives
    // absent, gives a single call naming drive 0.
    Rig r;
    Decode(r, 0, {0, kFailed});
    Decode(r, 1, {kAbsentCode, kAbsentCode});
    r.StartUp();
    EXPECT_THAT(r.notifier.calls, ElementsAre(Call{MailEventKind::kHddFail, 0, 1},
                                              Call{MailEventKind::kHddFail, 1, 0}));
    r.Run();
    EXPECT_EQ(r.notifier.calls.size(), 2U);

    // The first enclosure leaves; the second moves up, still down, and is not told of again;
    // a third joins with a drive failed.
    r.notifier.calls.clear();
    FillEnclosure(r.records.status[7], r.records.information[7], "RAID BOX THREE");
    // Slot 5 moves up to position 0 with its runtime already known, and slot 7 joins at position
    // 1. Only the enclosure that joined is told of.
    r.devices.entries = {0x45, 0x47, 0, 0};
    Decode(r, 1, {kFailed, kAbsentCode});
    r.change_lines.Append("D1 Device was removed.");
    r.Run();
    EXPECT_THAT(r.notifier.calls, ElementsAre(Call{MailEventKind::kHddFail, 1, 0}));

    // The first enclosure comes back: it joins again and is told of again.
    r.notifier.calls.clear();
    // Slot 2 is listed again at position 0 and is told of as a newcomer. Mask 0x07 refreshes all
    // three positions.
    r.devices.entries = {0x42, 0x45, 0x47, 0};
    r.devices.count = 3;
    r.change_lines.Append("D1 New Device was found.");
    r.Run(0x07);
    EXPECT_THAT(r.notifier.calls, ElementsAre(Call{MailEventKind::kHddFail, 0, 1}));
}

// With a memory of what was alerted, a restart does not alert a drive that is still down, a
// danger that lasts is reminded of once a day, saying since when, and one that ended and comes
// back is alerted anew.
TEST(EventEngine, AlertedDangersAreRememberedAcrossRestartsAndReminded) {
    // The file name combines the process id and the test name so that parallel runs do not share a
    // file. It is removed before and after the test.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("alerts-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".state");
    std::filesystem::remove(file);
    constexpr std::int64_t kHour = 3600;
    {
        AlertMemory memory(file);
        Rig r(&memory);
        Decode(r, 0, {0, kFailed});
        r.StartUp();
        ASSERT_THAT(r.notifier.calls, ElementsAre(Call{MailEventKind::kHddFail, 0, 1}));
        // 23 hours after the alert is not yet a day, so no reminder is sent. One more hour makes a
        // full day.
        r.clock.AdvanceSeconds(23 * kHour);
        r.engine.WriteEvents(0x03);  // the day may change: no line count
        EXPECT_EQ(r.notifier.calls.size(), 1U) << "reminded early";
        r.clock.AdvanceSeconds(kHour);
        r.engine.WriteEvents(0x03);  // the day may change: no line count
        r.engine.WriteEvents(0x03);
        ASSERT_EQ(r.notifier.facts.size(), 2U);
        const AlertFacts& reminder = r.notifier.facts.back();
        EXPECT_EQ(reminder.cause, AlertCause::kReminder);
        EXPECT_EQ(reminder.kind, MailEventKind::kHddFail);
        EXPECT_EQ(reminder.drive, 1);
        // The reminder names the time of the first alert as its since.
        EXPECT_EQ(reminder.since, "2026/12/12 14:05:09");
        EXPECT_EQ(reminder.new_state, "failed");
    }
    {
        AlertMemory memory(file);
        std::string error;
        // The second engine loads what the first one stored, so the known failure is not alerted
        // again at start-up.
        ASSERT_TRUE(memory.Load(error)) << error;
        Rig r(&memory);
        Decode(r, 0, {0, kFailed});
        r.StartUp();
        EXPECT_TRUE(r.notifier.calls.empty()) << "a restart alerted a known failure again";

        Decode(r, 0, {0, 0});        // replaced and rebuilt: over
        r.engine.WriteEvents(0x03);  // the day may change: no line count
        // A good reading in between ends the danger, so the same failure coming back is alerted
        // again.
        Decode(r, 0, {0, kFailed});
        r.engine.WriteEvents(0x03);  // the day may change: no line count
        EXPECT_THAT(r.notifier.calls, ElementsAre(Call{MailEventKind::kHddFail, 0, 1}));
    }
    std::filesystem::remove(file);
}

// No answer of the controller is known to carry the fan and heat alarms, so no decoder fills
// them; these tests set the record's fields as a source that does would.
TEST(EventEngine, FanAndHeatAlarmsAreToldWhenRaised) {
    constexpr auto kFan = MailEventKind::kFanFail;
    constexpr auto kHeat = MailEventKind::kOverHeat;
    constexpr std::uint8_t kValid = status::kSensorAlarmsValidValue;
    struct Refresh {
        std::uint8_t valid;    // byte 108
        std::uint8_t sensors;  // sensorStatus
    };
    struct Case {
        std::string name;
        std::vector<Refresh> refreshes;  // the first at start
        std::vector<std::vector<MailEventKind>> told;
    };
    const Case cases[] = {
        {"the fan fails, stays failed, recovers and fails again",
         {{kValid, 0xA0}, {kValid, 0xA1}, {kValid, 0xA1}, {kValid, 0xA0}, {kValid, 0xA1}},
         {{}, {kFan}, {}, {}, {kFan}}},
        {"too hot at start, then the fan fails too",
         {{kValid, 0xA4}, {kValid, 0xA5}, {kValid, 0xA5}},
         {{kHeat}, {kFan}, {}}},
        {"alarm bits without 0xA in the top nibble",
         {{kValid, 0x05}, {kValid, 0xF5}, {kValid, 0x55}},
         {{}, {}, {}}},
        {"alarm bits while byte 108 does not mark them valid",
         {{0x00, 0xA0}, {0x00, 0xA5}, {0x10, 0xA5}},
         {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        for (std::size_t k = 0; k < c.refreshes.size(); ++k) {
            SCOPED_TRACE(k);
            r.notifier.calls.clear();
            r.Record(0)[status::kSensorAlarmsValid] = c.refreshes[k].valid;
            r.Record(0)[status::kSensorStatus] = c.refreshes[k].sensors;
            if (k == 0) {
                r.StartUp();
            } else {
                r.Run();
            }
            std::vector<Call> expected;
            for (const MailEventKind kind : c.told[k]) {
                expected.push_back({kind, 0, 0});
            }
            EXPECT_EQ(r.notifier.calls, expected);
        }
    }
}

TEST(EventEngine, NoDecodedAnswerRaisesAFanOrHeatAlarm) {
    // Whatever the controller-information answer holds, the alarms stay clear.
    Rig r;
    StatusSector& record = r.Record(0);
    record[status::kSensorStatus] = status::kSensorsReported;
    model::Answer info{};
    // Every byte set to 0xFF, decoded before and after start-up, still sets no alarm bit the
    // engine reads.
    info.fill(0xFF);
    model::DecodeControllerInfo(info, r.records.runtime[0], record, false);
    r.StartUp();
    model::DecodeControllerInfo(info, r.records.runtime[0], record, false);
    r.Run();
    EXPECT_TRUE(r.notifier.calls.empty());
}

// SMART verdicts as the reads judged them: each turn for the worse of a drive is one day log line
// and one notification; what stays, improves or is not read yet tells nothing.
TEST(EventEngine, SmartVerdictsAreToldOncePerTurnForTheWorse) {
    constexpr auto kError = MailEventKind::kSmartError;
    constexpr auto kWarning = MailEventKind::kSmartWarning;
    constexpr std::uint8_t kUnread = 0xFF;  // no verdict known
    struct Step {
        std::string_view what;
        std::uint8_t overall;     // of D1 HDD2
        std::string_view serial;  // of the drive read
        std::uint8_t mask;        // the positions refreshed
        std::vector<Call> told;
        std::string_view line;  // the day log line without the stamp; empty: none
        model::LinePriority priority = model::LinePriority::kInfo;
    };
    const std::vector<Step> steps = {
        {"not read yet", kUnread, "", 0x03, {}, ""},
        {"read: good", 0, "9VM12345", 0x03, {}, ""},
        {"worn: warning",
         2,
         "9VM12345",
         0x03,
         {{kWarning, 0, 1}},
         "D1 HDD2 SMART Warning C5-Current pending sector count (serial 9VM12345)",
         model::LinePriority::kWarning},
        {"the same at the next read", 2, "9VM12345", 0x03, {}, ""},
        {"failing, but the enclosure was not refreshed", 16, "9VM12345", 0x02, {}, ""},
        {"failing",
         16,
         "9VM12345",
         0x03,
         {{kError, 0, 1}},
         "D1 HDD2 SMART Error 05-Reallocated sector count (serial 9VM12345)",
         model::LinePriority::kError},
        {"better, but not good", 2, "9VM12345", 0x03, {}, ""},
        {"failing again",
         16,
         "9VM12345",
         0x03,
         {{kError, 0, 1}},
         "D1 HDD2 SMART Error 05-Reallocated sector count (serial 9VM12345)",
         model::LinePriority::kError},
        {"a read that did not arrive whole", kUnread, "", 0x03, {}, ""},
        {"the same drive read again", 16, "9VM12345", 0x03, {}, ""},
        {"good", 0, "9VM12345", 0x03, {}, ""},
        {"failing after good",
         16,
         "9VM12345",
         0x03,
         {{kError, 0, 1}},
         "D1 HDD2 SMART Error 05-Reallocated sector count (serial 9VM12345)",
         model::LinePriority::kError},
        {"another drive in the bay, failing",
         16,
         "NEW-DRIVE",
         0x03,
         {{kError, 0, 1}},
         "D1 HDD2 SMART Error 05-Reallocated sector count (serial NEW-DRIVE)",
         model::LinePriority::kError},
    };
    Rig r;
    r.StartUp();
    model::DriveSmart& drive = r.smart.drives[0][1];
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        r.notifier.calls.clear();
        // Each step starts from an empty record, so an unread verdict carries no field over from
        // the step before.
        drive = {};
        if (step.overall != kUnread) {
            drive.overall = step.overall;
            drive.overall_known = true;
            // A warning sets 0xC5 as the worst attribute and an error sets 0x05, and the log line
            // names the attribute.
            drive.worst_attribute = step.overall == 16 ? 0x05 : step.overall == 2 ? 0xC5 : 0;
            drive.serial = step.serial;
        }
        const std::size_t before = r.Log().size();
        // Mask 0x02 leaves position 0 out, so a failing verdict of its drive during that step
        // tells nothing.
        const Lines added = r.Run(step.mask);
        EXPECT_EQ(r.notifier.calls, step.told);
        if (step.line.empty()) {
            EXPECT_TRUE(added.empty()) << added.front();
            continue;
        }
        ASSERT_EQ(added.size(), 1U);
        EXPECT_EQ(added[0], fmt::format("{}, {}", step.line, kStamp));
        EXPECT_EQ(r.engine.LinePriority(before), step.priority);
        EXPECT_EQ(r.Saved().back(), added[0]);
    }
}

}  // namespace
}  // namespace raid::events
