// The SMART page: levels by attribute, the overall verdict, names, the sector-format line, the
// grid's visibility and cell selection, and the dump files' names.
#include "pages/smart_page.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "model/smart_attributes.hpp"
#include "pages/smart_dump.hpp"
#include "support/recording_messages.hpp"

namespace raid::pages {
namespace {

// Refresh judges a drive's attributes only in this state; in the other states the page shows a
// note instead, as TheDrivesStateDecidesWhatIsShown checks.
constexpr model::DriveState kInService = model::DriveState::kInService;

// One attribute as the tests write it into a drive's blocks; only the low kRawSize bytes of raw
// reach the block.
struct Attribute {
    std::uint8_t id;
    std::uint8_t value;
    std::uint8_t worst;
    std::uint8_t threshold;
    std::uint64_t raw;
};

// A drive whose data and thresholds blocks hold `attributes` in entries 0, 1, 2 ...
model::DriveSmart DriveWith(std::initializer_list<Attribute> attributes,
                            std::uint32_t sector_format = 0x6003) {
    model::DriveSmart drive;
    std::size_t k = 0;
    for (const Attribute& a : attributes) {
        // Entry k starts k times kEntrySize bytes after kEntries, at the same offset in both
        // blocks, and its value, worst and raw fields sit at fixed offsets inside the entry.
        const std::size_t at = model::smart::kEntries + k++ * model::smart::kEntrySize;
        drive.data[at] = a.id;
        drive.data[at + model::smart::kEntryValue] = a.value;
        drive.data[at + model::smart::kEntryWorst] = a.worst;
        // The raw value goes in least significant byte first: a raw of 0x447A puts 0x7A at
        // kEntryRaw and 0x44 one byte later, and the remaining bytes are zero.
        for (std::size_t i = 0; i < model::smart::kRawSize; ++i) {
            drive.data[at + model::smart::kEntryRaw + i] =
                static_cast<std::uint8_t>(a.raw >> (8 * i));
        }
        // The thresholds block repeats the id at the same offset, so each data entry finds its
        // threshold at the same entry index.
        drive.thresholds[at] = a.id;
        drive.thresholds[at + model::smart::kEntryThreshold] = a.threshold;
    }
    // The default 0x6003 makes the sector-format line read Yes, as SectorFormatLine shows.
    drive.sector_format = sector_format;
    return drive;
}

// What one attribute should yield: the level the model gives it, and the verdict text and row
// colour the page shows for it.
struct LevelCase {
    Attribute attribute;
    std::uint8_t level;
    const char* verdict;
    SmartColour colour;
};

TEST(SmartLevels, ByAttribute) {
    // The table pins the mapping. Level 0 is Good in white; levels 1, 2 and 4 are Alert in yellow;
    // level 16 is Error in red. For 0x05 and 0x07 a worst below the threshold (30 against 36)
    // gives 16, and 0x07 ignores its raw. 0x0B with worst 0 gives only 4, and 0xC2 stays at 0
    // whatever its raw. Any nonzero raw of 0x05 or 0xC7 gives 1, and 0xC5 with raw 8 gives 2.
    const LevelCase cases[] = {
        {{0x05, 100, 100, 36, 0}, 0, "Good", SmartColour::kWhite},
        {{0x05, 100, 100, 36, 1}, 1, "Alert", SmartColour::kYellow},
        {{0x05, 100, 30, 36, 0}, 16, "Error", SmartColour::kRed},
        {{0x07, 100, 30, 36, 5}, 16, "Error", SmartColour::kRed},
        {{0x07, 100, 100, 36, 5}, 0, "Good", SmartColour::kWhite},
        {{0x0A, 100, 100, 36, 2}, 4, "Alert", SmartColour::kYellow},
        {{0x0B, 100, 0, 36, 2}, 4, "Alert", SmartColour::kYellow},
        {{0xBE, 60, 40, 45, 0}, 4, "Alert", SmartColour::kYellow},
        {{0xC5, 200, 200, 0, 0}, 0, "Good", SmartColour::kWhite},
        {{0xC5, 200, 200, 0, 8}, 2, "Alert", SmartColour::kYellow},
        {{0xC7, 200, 200, 0, 1}, 1, "Alert", SmartColour::kYellow},
        {{0xC2, 10, 0, 50, 99}, 0, "Good", SmartColour::kWhite},
    };
    // Each case is checked twice: against SmartLevel directly, and through a fresh page refreshed
    // with a one-entry drive. The page's row text and colour must therefore agree with the level.
    for (const LevelCase& c : cases) {
        const auto& a = c.attribute;
        SCOPED_TRACE(::testing::Message()
                     << "id " << int(a.id) << " worst " << int(a.worst) << " raw " << a.raw);
        EXPECT_EQ(model::SmartLevel(a.id, a.worst, a.threshold, a.raw), c.level);
        SmartPage page;
        const SmartView& view = page.Refresh(kInService, DriveWith({a}), "M");
        ASSERT_EQ(view.rows.size(), 1u);
        EXPECT_EQ(view.rows[0].cells[kSmartVerdictColumn], c.verdict);
        EXPECT_EQ(view.rows[0].colour, c.colour);
    }
}

// The cases show the summing rule. A row at level 16 makes the overall 16 at once, and lower
// levels add up until the sum reaches 16, where it stops. Seven 2s and a 1 give 15, the next 2
// makes 17 and that stands, while 1, 16, 2 give 16. Overalls of 0 and 1 are Good, 2, 4 and 5 are a
// Warning, and 16 and 17 are an Error.
TEST(SmartOverall, SumsWarningsAndStopsAtError) {
    struct Case {
        std::vector<std::uint8_t> levels;
        std::uint8_t overall;
        model::SmartVerdict verdict;
    };
    const Case cases[] = {
        {{}, 0, model::SmartVerdict::kGood},
        {{1}, 1, model::SmartVerdict::kGood},
        {{1, 1}, 2, model::SmartVerdict::kWarning},
        {{2}, 2, model::SmartVerdict::kWarning},
        {{4}, 4, model::SmartVerdict::kWarning},
        {{4, 1}, 5, model::SmartVerdict::kWarning},
        {{1, 16, 2}, 16, model::SmartVerdict::kError},
        {{2, 2, 2, 2, 2, 2, 2, 2}, 16, model::SmartVerdict::kError},
        {{2, 2, 2, 2, 2, 2, 2, 1, 2}, 17, model::SmartVerdict::kError},
    };
    for (const Case& c : cases) {
        std::vector<model::SmartAttributeRow> rows;
        for (const std::uint8_t level : c.levels) {
            // Only the level matters to SmartOverall here, so every row gets the same id.
            rows.push_back({.id = 1, .level = level});
        }
        EXPECT_EQ(model::SmartOverall(rows), c.overall) << rows.size() << " rows";
        EXPECT_EQ(model::SmartVerdictOf(c.overall), c.verdict) << rows.size() << " rows";
    }
}

TEST(SmartPage, VerdictLabelFollowsTheRows) {
    SmartPage page;
    // 0xC4 and 0xC6 with raw 1 each add 1, so the sum of 2 makes a Warning. Swapping 0xC6 for 0x09
    // adds nothing and leaves 1, which is still Good. Verdict labels carry a space on each side.
    EXPECT_EQ(
        page.Refresh(kInService, DriveWith({{0xC4, 1, 1, 0, 1}, {0xC6, 1, 1, 0, 1}}), "M").verdict,
        " Warning ");
    // view() returns what the last Refresh built. The verdict colour is maroon for a warning,
    // black for good and red for an error.
    EXPECT_EQ(page.view().verdict_colour, SmartColour::kMaroon);
    EXPECT_EQ(
        page.Refresh(kInService, DriveWith({{0xC4, 1, 1, 0, 1}, {0x09, 1, 1, 0, 1}}), "M").verdict,
        " Good ");
    EXPECT_EQ(page.view().verdict_colour, SmartColour::kBlack);
    EXPECT_EQ(page.Refresh(kInService, DriveWith({{0x05, 100, 30, 36, 0}}), "M").verdict,
              " Error ");
    EXPECT_EQ(page.view().verdict_colour, SmartColour::kRed);
}

// A row's cells hold, in order: the id as two upper-case hex digits joined to its name; value,
// worst and threshold in decimal; the raw value as twelve upper-case hex digits; and the verdict.
// An id with no known name gets an h after its digits.
TEST(SmartPage, RowCells) {
    SmartPage page;
    const SmartView& view = page.Refresh(kInService,
                                         DriveWith({{0x09, 76, 75, 0, 0x0000'0000'447A},
                                                    {0xAA, 1, 2, 3, 0xA1B2'C3D4'E5F6},
                                                    {0xE8, 100, 100, 10, 0},
                                                    {0xF0, 100, 100, 0, 0}}),
                                         "SimTech SD2000");
    ASSERT_EQ(view.rows.size(), 4u);
    const std::array<std::string, 6> first{
        "09-Power-on hours count", "76", "75", "0", "00000000447A", "Good"};
    EXPECT_EQ(view.rows[0].cells, first);
    EXPECT_EQ(view.rows[1].cells[0], "AAh-UnKnown");
    EXPECT_EQ(view.rows[1].cells[4], "A1B2C3D4E5F6");
    EXPECT_EQ(view.rows[2].cells[0], "E8-Endurance Remaining");  // the first of two names
    EXPECT_EQ(view.rows[3].cells[0], "F0-Head Flying Hours");
    // The tool tips: the whole name with the id in decimal, the raw value in decimal.
    EXPECT_EQ(view.rows[0].name_hint, "Power-on hours count\nid 9 (0x09)");
    // 0x447A is 4*4096 + 4*256 + 7*16 + 10 = 17530, the decimal the raw hint gives after the hex.
    EXPECT_EQ(view.rows[0].raw_hint, "00000000447A hexadecimal = 17530 decimal");
    EXPECT_EQ(view.rows[1].name_hint, "UnKnown\nid 170 (0xAA)");
    EXPECT_EQ(view.rows[1].raw_hint, "A1B2C3D4E5F6 hexadecimal = 177789161760246 decimal");
    EXPECT_EQ(view.title, " SMART - HDD1 : SimTech SD2000");
    // Selecting the second drive changes the HDD number in the title of the next Refresh.
    ASSERT_TRUE(page.DriveButtonClick(1, false));
    EXPECT_EQ(page.Refresh(kInService, DriveWith({{1, 1, 1, 1, 1}}), "X").title,
              " SMART - HDD2 : X");
    // A click with true as its second argument is refused, and drive 1 stays selected.
    EXPECT_FALSE(page.DriveButtonClick(0, true));
    EXPECT_EQ(page.selected_drive(), 1u);
}

// An entry whose id is 0 is skipped, not taken as the end of the list: the 0xC5 entry after it
// still makes a row and raises the verdict to a warning.
TEST(SmartPage, EmptyEntriesHideNothingAfterThem) {
    model::DriveSmart drive =
        DriveWith({{0x01, 1, 1, 0, 0}, {0x00, 0, 0, 0, 0}, {0xC5, 1, 1, 0, 3}});
    SmartPage page;
    const SmartView& view = page.Refresh(kInService, drive, "M");
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[1].cells[0], "C5-Current pending sector count");
    EXPECT_EQ(view.verdict, " Warning ");
}

TEST(SmartPage, SectorFormatLine) {
    struct Case {
        std::uint32_t word;
        bool code;
        const char* line;
        const char* hint;
    };
    // The word is IDENTIFY word 106 or, when code is set, a code kept in its place. A code always
    // reads Unknown with a Code= hint. A word gives Yes or No with a WORD[106]= hint, except
    // 0xC001, which also reads Unknown with a Code= hint.
    const Case cases[] = {
        {0x6003, false, " 4K Sector supported : Yes ", "WORD[106]=0x6003"},
        {0x4000, false, " 4K Sector supported : No ", "WORD[106]=0x4000"},
        {0xFFFF, true, " 4K Sector supported : Unknown ", "Code=0xFFFF"},
        {0xFFF7, true, " 4K Sector supported : Unknown ", "Code=0xFFF7"},
        {0xC001, false, " 4K Sector supported : Unknown ", "Code=0xC001"},
        // A wrong echo's bytes say nothing of the drive, whatever their value.
        {0x1234, true, " 4K Sector supported : Unknown ", "Code=0x1234"},
    };
    for (const Case& c : cases) {
        model::DriveSmart drive = DriveWith({{0x01, 1, 1, 0, 0}}, c.word);
        drive.sector_format_code = c.code;
        SmartPage page;
        const SmartView& view = page.Refresh(kInService, drive, "M");
        EXPECT_EQ(view.sector_line, c.line) << c.word;
        EXPECT_EQ(view.sector_hint, c.hint) << c.word;
    }
}

TEST(SmartPage, NoRowsHideTheGridAndEmptyTheLabels) {
    SmartPage page;
    // focus_grid is set only on a Refresh that shows the grid when it was not shown before: the
    // page's first refresh and the one after a hidden grid, never a repeat.
    EXPECT_TRUE(page.Refresh(kInService, DriveWith({{0x01, 1, 1, 0, 0}}), "M").focus_grid);
    EXPECT_FALSE(page.Refresh(kInService, DriveWith({{0x01, 1, 1, 0, 0}}), "M").focus_grid);
    // No entries and an empty model name hide the grid and clear every label, and the note names
    // the selected drive.
    const SmartView& hidden = page.Refresh(kInService, DriveWith({}, 0xFFFF), "");
    EXPECT_FALSE(hidden.grid_visible);
    EXPECT_TRUE(hidden.rows.empty());
    EXPECT_EQ(hidden.verdict, "");
    EXPECT_EQ(hidden.sector_line, "");
    EXPECT_EQ(hidden.sector_hint, "");
    EXPECT_EQ(hidden.overall, 0);
    EXPECT_EQ(hidden.note, "HDD1: no SMART attributes read yet");
    // Shown again after having been hidden: the grid takes the focus again.
    EXPECT_TRUE(page.Refresh(kInService, DriveWith({{0x01, 1, 1, 0, 0}}), "M").focus_grid);
}

// Only a drive in service is judged; a failed or absent one shows a sentence, not the
// attributes last read of it.
TEST(SmartPage, TheDrivesStateDecidesWhatIsShown) {
    struct Case {
        model::DriveState state;
        bool grid;
        const char* verdict;
        const char* note;
        SmartColour note_colour;
    };
    // Only kInService yields a verdict and an overall of 16 from the worn drive. Failed and absent
    // drives hide the grid and rows, with the failed note in red. Inserted and unknown drives
    // still list the rows and the sector line but give no verdict.
    const Case cases[] = {
        {kInService, true, " Error ", "", SmartColour::kBlack},
        {model::DriveState::kFailed, false, "", "HDD2 failed: SMART cannot be read",
         SmartColour::kRed},
        {model::DriveState::kAbsent, false, "", "HDD2 absent: no drive in this bay",
         SmartColour::kBlack},
        {model::DriveState::kInserted, true, "", "HDD2 not in service: no SMART verdict",
         SmartColour::kBlack},
        {model::DriveState::kUnknown, true, "", "HDD2 state unknown: no SMART verdict",
         SmartColour::kBlack},
    };
    // A drive whose attributes, read before, say it is failing.
    const model::DriveSmart worn = DriveWith({{0x05, 30, 30, 36, 1850}, {0x09, 71, 71, 0, 9}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        SmartPage page;
        ASSERT_TRUE(page.DriveButtonClick(1, false));
        const SmartView& view = page.Refresh(c.state, worn, "SimTech SD2000");
        EXPECT_EQ(view.title, " SMART - HDD2 : SimTech SD2000");
        EXPECT_EQ(view.grid_visible, c.grid);
        EXPECT_EQ(view.rows.size(), c.grid ? 2u : 0u);
        EXPECT_EQ(view.verdict, c.verdict);
        // The worn drive's 0x05 has worst 30 below threshold 36, so a judged drive always scores
        // 16.
        EXPECT_EQ(view.overall, c.verdict[0] != 0 ? 16 : 0);
        EXPECT_EQ(view.note, c.note);
        EXPECT_EQ(view.note_colour, c.note_colour);
        EXPECT_EQ(view.sector_line.empty(), !c.grid);
        // SelectCell gives a panel only while the grid is visible.
        EXPECT_EQ(page.SelectCell(0, 0).panel.has_value(), c.grid);
    }
}

TEST(SmartPage, WithoutAnEnclosureNothingIsListed) {
    SmartPage page;
    (void)page.Refresh(kInService, DriveWith({{0x05, 100, 100, 36, 0x10}}), "M");
    // After a normal refresh, the view without an enclosure keeps the selected HDD in the title
    // but drops the model, the grid and the verdict.
    const SmartView& view = page.RefreshWithoutEnclosure();
    EXPECT_EQ(view.title, " SMART - HDD1 : ");
    EXPECT_FALSE(view.grid_visible);
    EXPECT_EQ(view.verdict, "");
    EXPECT_EQ(view.note, "No enclosure found: no SMART to show");
    EXPECT_FALSE(page.SelectCell(0, 0).panel.has_value());
    // The grid takes the focus again once an enclosure shows its rows.
    EXPECT_TRUE(page.Refresh(kInService, DriveWith({{0x01, 1, 1, 0, 0}}), "M").focus_grid);
}

TEST(SmartPage, CellSelection) {
    SmartPage page;
    (void)page.Refresh(kInService, DriveWith({{0x05, 100, 100, 36, 0x10}, {0x09, 1, 1, 0, 0x20}}),
                       "M");
    // SelectCell takes the column, then the row: column 0 of row 1 is the second attribute's name,
    // which serves as both panel text and hint.
    const SmartCellSelection name = page.SelectCell(0, 1);
    EXPECT_EQ(name.panel, "09-Power-on hours count");
    EXPECT_EQ(name.hint, "09-Power-on hours count");
    // Column 4 gives the raw cell of row 0: 0x10 padded to twelve digits.
    EXPECT_EQ(page.SelectCell(4, 0).panel, "000000000010");
    // Other columns give no panel and an empty hint, and row 2, past the two rows, gives no panel
    // either.
    const SmartCellSelection other = page.SelectCell(2, 0);
    EXPECT_FALSE(other.panel.has_value());
    EXPECT_EQ(other.hint, "");
    EXPECT_FALSE(page.SelectCell(0, 2).panel.has_value());
}

class SmartDump : public ::testing::Test {
  protected:
    // Each test gets its own emptied folder named after it, so dump files left by an earlier run
    // cannot take the names these tests expect.
    void SetUp() override {
        folder = std::filesystem::path(::testing::TempDir()) /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    // A one-byte file is enough to occupy a name, so FreeDumpPath moves on to the next counter.
    void Touch(const std::string& name) { std::ofstream(folder / name) << "x"; }
    std::filesystem::path folder;
    testing::RecordingMessages messages;
};

// Only enclosure 0's two drives are dumped, so the block filled with 9 must not appear. The data
// file holds drive 0's block first (byte 0 is 1) and drive 1's last (byte 1023 is 2), 1024 bytes
// in all. The thresholds file is written after it, since the last panel names that file.
TEST_F(SmartDump, WritesBothDrivesOfTheFirstEnclosure) {
    model::SmartRecords smart;
    smart.drives[0][0].data.fill(1);
    smart.drives[0][1].data.fill(2);
    smart.drives[0][1].thresholds.fill(3);
    smart.drives[1][0].data.fill(9);
    ASSERT_TRUE(DumpSmartBlocks(smart, folder, messages));
    std::ifstream data(folder / "dSMART00.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(data)), {});
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1023], 2);
    EXPECT_EQ(std::filesystem::file_size(folder / "sSMART00.bin"), 1024u);
    EXPECT_EQ(messages.panels.back().second, "Svae File OK :" + (folder / "sSMART00.bin").string());
}

// The counter after dSMART0 runs through 35 characters, 0 to 9 then A to Y, and each taken name
// sends FreeDumpPath on to the next.
TEST_F(SmartDump, NamesAdvanceThroughDigitsAndLettersUpToY) {
    std::filesystem::path last;
    const std::string counters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXY";
    for (const char c : counters) {
        const auto path = FreeDumpPath(folder, kSmartDataDumpName, last);
        ASSERT_TRUE(path.has_value()) << c;
        EXPECT_EQ(path->filename().string(), std::string("dSMART0") + c + ".bin");
        Touch(path->filename().string());
    }
    // With all 35 names taken there is no free name, and last holds the Z name where the search
    // stopped.
    EXPECT_FALSE(FreeDumpPath(folder, kSmartDataDumpName, last).has_value());
    EXPECT_EQ(last.filename(), "dSMART0Z.bin");
    model::SmartRecords smart;
    // The dump then fails on the data file, reports that Z name, and writes no thresholds file.
    EXPECT_FALSE(DumpSmartBlocks(smart, folder, messages));
    EXPECT_EQ(messages.panels.back().second, "Create File Error" + last.string());
    EXPECT_FALSE(std::filesystem::exists(folder / "sSMART00.bin"));
}

// A folder that does not exist is not created: the dump fails and shows a message box rather than
// a panel line.
TEST_F(SmartDump, AnUncreatableFileIsAnError) {
    model::SmartRecords smart;
    EXPECT_FALSE(DumpSmartBlocks(smart, folder / "missing", messages));
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().text, "Fail to create file");
    EXPECT_EQ(messages.shown.back().caption, "GetSPIFWInfo:");
}

}  // namespace
}  // namespace raid::pages
