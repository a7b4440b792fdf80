// The day's log file on disk, its name and the stamp on its lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <fmt/format.h>

#include "events/date_stamp.hpp"
#include "events/day_log_store.hpp"
#include "platform/wall_clock.hpp"

namespace raid::events {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

// A fresh directory for each test, removed afterwards.
class DayLogFilesTest : public ::testing::Test {
  protected:
    // directory_ is declared before files_, so it is initialised first and can be handed to the
    // store. The random number keeps repeated or parallel runs apart. The directory itself is only
    // created in the body.
    DayLogFilesTest()
        : directory_(fs::temp_directory_path() /
                     fmt::format("raid-day-log-{}", std::random_device{}())),
          files_(directory_) {
        fs::create_directories(directory_);
    }
    ~DayLogFilesTest() override {
        // The error_code overload is used so that a failed cleanup cannot throw from the
        // destructor.
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // Reads the whole file in binary mode so CR bytes reach the comparison unchanged; a missing
    // file gives an empty string.
    std::string Bytes(const std::string& name) const {
        std::ifstream in(directory_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Writes the bytes verbatim, without Save, so Load can be fed line endings that Save never
    // produces.
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(directory_ / name, std::ios::binary) << bytes;
    }
    // Only file names, in directory order; each test compares against a single name, so the order
    // never matters.
    Lines Entries() const {
        Lines names;
        for (const auto& entry : fs::directory_iterator(directory_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path directory_;
    DayLogFiles files_;
};

TEST_F(DayLogFilesTest, SaveWritesCrLfLinesAndReplacesTheFileWhole) {
    std::string error;
    // Every line gets CR LF, empty lines and surrounding blanks included. The second Save replaces
    // the content rather than appending to it.
    ASSERT_TRUE(files_.Save("261212.log", {"first", "", "  last  "}, error)) << error;
    EXPECT_EQ(Bytes("261212.log"), "first\r\n\r\n  last  \r\n");

    ASSERT_TRUE(files_.Save("261212.log", {"other"}, error)) << error;
    EXPECT_EQ(Bytes("261212.log"), "other\r\n");
    EXPECT_EQ(Entries(), Lines{"261212.log"});  // no temporary file left behind

    // Saving no lines truncates the existing file to zero bytes.
    ASSERT_TRUE(files_.Save("261212.log", {}, error)) << error;
    EXPECT_EQ(Bytes("261212.log"), "");
}

TEST_F(DayLogFilesTest, LoadReadsWhatSaveWrote) {
    const Lines lines = {"-----", "D1 HDD1 was removed, [FF] 2026/12/12 14:05:09", "",
                         "    Serial no.: \"WD-1234   \""};
    std::string error;
    ASSERT_TRUE(files_.Save("261212.log", lines, error)) << error;
    Lines loaded;
    ASSERT_TRUE(files_.Load("261212.log", loaded, error)) << error;
    EXPECT_EQ(loaded, lines);
}

TEST_F(DayLogFilesTest, LoadSplitsCrLfAndLoneLf) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // Only LF ends a line, and a CR directly before it is dropped. A last line without LF is still
    // returned, and a trailing LF adds no empty line.
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\n\r\nb\n", {"a", "", "b"}},
        {"a\rb\r\n", {"a\rb"}},  // a lone CR stays in its line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        WriteBytes("log.log", c.bytes);
        // Starting from a non-empty vector checks that Load replaces its output instead of
        // appending to it.
        Lines loaded = {"stale"};
        std::string error;
        ASSERT_TRUE(files_.Load("log.log", loaded, error)) << error;
        EXPECT_EQ(loaded, c.lines);
    }
}

TEST_F(DayLogFilesTest, ExistsOnlyForAFileThatIsThere) {
    EXPECT_FALSE(files_.Exists("261212.log"));
    WriteBytes("261212.log", "x\r\n");
    EXPECT_TRUE(files_.Exists("261212.log"));
}

TEST_F(DayLogFilesTest, FailuresNameTheFileAndTheCause) {
    // The store is rooted at a directory that does not exist. The error carries both the full file
    // path and the system's message for ENOENT.
    DayLogFiles nowhere(directory_ / "missing");
    std::string error;
    EXPECT_FALSE(nowhere.Save("261212.log", {"line"}, error));
    EXPECT_THAT(error, HasSubstr((directory_ / "missing" / "261212.log").string()));
    EXPECT_THAT(error,
                HasSubstr(std::make_error_code(std::errc::no_such_file_or_directory).message()));

    Lines lines;
    error.clear();
    // Loading a file that is not there fails and names its path as well.
    EXPECT_FALSE(files_.Load("261212.log", lines, error));
    EXPECT_THAT(error, HasSubstr((directory_ / "261212.log").string()));

    // A directory in the log's place cannot be replaced: the save fails and cleans up.
    fs::create_directories(directory_ / "261212.log" / "inside");
    error.clear();
    EXPECT_FALSE(files_.Save("261212.log", {"line"}, error));
    EXPECT_THAT(error, HasSubstr((directory_ / "261212.log").string()));
    // After the failed save only the directory is left: no temporary file remains, and the
    // directory's content is untouched.
    EXPECT_EQ(Entries(), Lines{"261212.log"});
    EXPECT_TRUE(fs::is_directory(directory_ / "261212.log" / "inside"));
}

TEST(DayLogName, StampAndFileNameOfADate) {
    struct Case {
        platform::LocalTime time;
        std::string stamp;
        std::string file;
    };
    // At exactly 00:00:00 the stamp is the date alone; one second later it carries the time. The
    // file name uses a two-digit year, so 2000 gives 00.
    const Case cases[] = {
        {{2026, 12, 12, 14, 5, 9}, "2026/12/12 14:05:09", "261212.log"},
        {{2021, 7, 29, 0, 0, 0}, "2021/07/29", "210729.log"},  // midnight: the date alone
        {{2000, 1, 2, 0, 0, 1}, "2000/01/02 00:00:01", "000102.log"},
        {{2009, 3, 4, 23, 59, 59}, "2009/03/04 23:59:59", "090304.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateStamp(c.time), c.stamp);
        EXPECT_EQ(DayLogFileName(c.time), c.file);
    }
}

TEST(DayLogName, FixedWallClockAdvancesAcrossDaysMonthsAndYears) {
    // Three seconds past 23:59:58 on the last day of the year rolls into the next year. 2028 is a
    // leap year, so a day after Feb 28 is Feb 29. A negative step of a day plus one second goes
    // back across the day boundary.
    platform::FixedWallClock clock({2026, 12, 31, 23, 59, 58});
    clock.AdvanceSeconds(3);
    EXPECT_EQ(clock.Now(), (platform::LocalTime{2027, 1, 1, 0, 0, 1}));
    clock.Set({2028, 2, 28, 12, 0, 0});
    clock.AdvanceSeconds(24 * 3600);
    EXPECT_EQ(clock.Now(), (platform::LocalTime{2028, 2, 29, 12, 0, 0}));
    clock.AdvanceSeconds(-(24 * 3600 + 1));
    EXPECT_EQ(clock.Now(), (platform::LocalTime{2028, 2, 28, 11, 59, 59}));
}

}  // namespace
}  // namespace raid::events
