// The event log viewer: live following of today's log, the file view, and reading log files.
#include "pages/log_viewer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "events/log_file_reader.hpp"

namespace raid::pages {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;
using Kind = MemoUpdate::Kind;

// Title pairs are compared whole with title(); the second field is false while monitoring runs and
// true in kPaused below.
const ViewerTitle kRunning{"Event log - Real Time", false};
const ViewerTitle kPaused{"Event log - Real Time( Paused )", true};

// Today's log, the monitoring switch and the refresh flag, as the viewer reads them; counts the
// reads of the log.
class LogViewerTest : public ::testing::Test {
  protected:
    // Builds the three callbacks the viewer polls: today's log (each call bumps log_reads_, so a
    // test can prove the log was not read), the monitoring switch and the refresh flag. The
    // lambdas capture this, so every viewer built from them must die before the fixture, as the
    // test-local viewers do.
    LogViewerSources Sources() {
        return {[this]() -> const Lines& {
                    ++log_reads_;
                    return log_;
                },
                [this] { return running_; }, [this] { return refreshing_; }};
    }

    // Handed out by reference, so a test that changes log_ after building the viewer is seen on
    // the viewer's next read.
    Lines log_;
    bool running_ = true;
    bool refreshing_ = false;
    int log_reads_ = 0;
};

// Checks kind and lines only; show_end is checked separately where it matters.
void ExpectUpdate(const MemoUpdate& update, Kind kind, const Lines& lines) {
    EXPECT_EQ(update.kind, kind);
    EXPECT_EQ(update.lines, lines);
}

// The count is taken when the viewer is built: Show replaces the box with the three lines counted
// then, not the four the log now holds. The tick then appends only "d", which brings the shown
// count to 4. The timer starts only with Show.
TEST_F(LogViewerTest, ShowsTheLinesCountedAtCreationAndTheNextTickAddsTheRest) {
    log_ = {"a", "b", "c"};
    LogViewer viewer(Sources());
    EXPECT_FALSE(viewer.timer_running());
    log_.push_back("d");

    const MemoUpdate shown = viewer.Show();
    ExpectUpdate(shown, Kind::kReplace, {"a", "b", "c"});
    EXPECT_TRUE(shown.show_end);
    EXPECT_TRUE(viewer.timer_running());
    EXPECT_TRUE(viewer.live());
    EXPECT_EQ(viewer.title(), kRunning);

    ExpectUpdate(viewer.Timer1Tick(), Kind::kAppend, {"d"});
    EXPECT_EQ(viewer.ShownCount(), 4U);
}

// The log shrank from 3 lines to 1 before Show, so Show shows all of what is there now, the count
// becomes 1, and the next tick finds nothing new.
TEST_F(LogViewerTest, ShowAfterTheLogWasRestartedShowsWhatIsThere) {
    log_ = {"a", "b", "c"};
    LogViewer viewer(Sources());
    log_ = {"x"};
    ExpectUpdate(viewer.Show(), Kind::kReplace, {"x"});
    EXPECT_EQ(viewer.ShownCount(), 1U);
    ExpectUpdate(viewer.Timer1Tick(), Kind::kNone, {});
}

TEST_F(LogViewerTest, TickFollowsTheLogAndTheMonitoringState) {
    struct Case {
        const char* name;
        Lines shown;  // the log when the window was shown
        Lines now;    // the log at the tick
        bool running;
        bool refreshing;
        Kind kind;
        Lines added;
        std::size_t shown_after;
    };
    // In "a new day's log", the log at the tick is shorter than the shown count (1 against 3), so
    // the box is replaced. With monitoring paused, new lines are still appended. A running refresh
    // yields kNone and keeps the count at 1.
    const Case cases[] = {
        {"new lines are appended",
         {"a", "b"},
         {"a", "b", "c", "d"},
         true,
         false,
         Kind::kAppend,
         {"c", "d"},
         4},
        {"no new lines leave the box alone",
         {"a", "b"},
         {"a", "b"},
         true,
         false,
         Kind::kNone,
         {},
         2},
        {"a new day's log is shown anew",
         {"a", "b", "c"},
         {"x"},
         true,
         false,
         Kind::kReplace,
         {"x"},
         1},
        {"an emptied log empties the box", {"a"}, {}, false, false, Kind::kReplace, {}, 0},
        {"paused, still appending", {"a"}, {"a", "b"}, false, false, Kind::kAppend, {"b"}, 2},
        {"a running refresh is waited out", {"a"}, {"a", "b"}, false, true, Kind::kNone, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_ = c.shown;
        running_ = true;
        refreshing_ = false;
        // A fresh viewer for each case, shown while monitoring runs and no refresh is on, so no
        // count carries over from the previous case.
        LogViewer viewer(Sources());
        viewer.Show();
        log_ = c.now;
        running_ = c.running;
        refreshing_ = c.refreshing;
        // Taken after Show, so only the reads made by the tick itself are compared.
        const int reads_before = log_reads_;

        const MemoUpdate update = viewer.Timer1Tick();

        ExpectUpdate(update, c.kind, c.added);
        // show_end is asserted only for replacements; appends and kNone leave it unchecked.
        if (c.kind == Kind::kReplace) {
            EXPECT_TRUE(update.show_end);
        }
        EXPECT_EQ(viewer.ShownCount(), c.shown_after);
        // The title follows the monitoring even while the log is left alone.
        EXPECT_EQ(viewer.title(), c.running ? kRunning : kPaused);
        // The timer stays on in every case, including paused monitoring and a running refresh.
        EXPECT_TRUE(viewer.timer_running());
        if (c.refreshing) {
            EXPECT_EQ(log_reads_, reads_before) << "the log was read while a refresh ran";
        }
    }
}

// Button2Click stops the timer. FileChosen replaces the box with the file's lines without
// scrolling to the end and leaves live mode. The title names the file alone, without its "logs"
// folder.
TEST_F(LogViewerTest, FileModeKeepsItsTitleUntilRealTimeLog) {
    log_ = {"a"};
    LogViewer viewer(Sources());
    viewer.Show();

    viewer.Button2Click();
    EXPECT_FALSE(viewer.timer_running());
    const MemoUpdate file = viewer.FileChosen(fs::path("logs") / "261212.log", {"f1", "f2"});
    ExpectUpdate(file, Kind::kReplace, {"f1", "f2"});
    EXPECT_FALSE(file.show_end);
    EXPECT_FALSE(viewer.live());
    const ViewerTitle file_title{"Event log - 261212.log", false};
    EXPECT_EQ(viewer.title(), file_title);

    // Monitoring pauses and the log grows; a stray tick changes nothing.
    running_ = false;
    log_.push_back("b");
    // In file mode a tick reads nothing and keeps the file title, although monitoring has been
    // switched off and the log has grown.
    ExpectUpdate(viewer.Timer1Tick(), Kind::kNone, {});
    EXPECT_EQ(viewer.title(), file_title);
    EXPECT_FALSE(viewer.timer_running());

    // Button1Click rereads the whole log as a replacement and scrolls to its end. It restarts the
    // timer, and the title now shows the paused monitoring. The count becomes 2, so the next tick
    // appends only "c".
    const MemoUpdate live = viewer.Button1Click();
    ExpectUpdate(live, Kind::kReplace, {"a", "b"});
    EXPECT_TRUE(live.show_end);
    EXPECT_TRUE(viewer.live());
    EXPECT_TRUE(viewer.timer_running());
    EXPECT_EQ(viewer.title(), kPaused);
    EXPECT_EQ(viewer.ShownCount(), 2U);
    log_.push_back("c");
    ExpectUpdate(viewer.Timer1Tick(), Kind::kAppend, {"c"});
}

// A cancelled dialog and a file that cannot be read both leave a frozen live view.
TEST_F(LogViewerTest, AFailedFileChoiceFreezesTheLiveView) {
    struct Case {
        const char* name;
        // One way the dialog opened by Button2Click can end without a file being shown.
        std::function<void(LogViewer&)> outcome;
    };
    const Case cases[] = {
        {"cancelled", [](LogViewer& viewer) { viewer.FileDialogCancelled(); }},
        {"unreadable",
         [](LogViewer& viewer) {
             // FileUnreadable returns the reader's error as the text to show, with a capital first
             // letter and a closing period.
             EXPECT_EQ(viewer.FileUnreadable(
                           "cannot read the event log file /x/261212.log: Permission denied"),
                       "Cannot read the event log file /x/261212.log: Permission denied.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_ = {"a"};
        running_ = true;
        LogViewer viewer(Sources());
        viewer.Show();
        viewer.Button2Click();
        c.outcome(viewer);

        // Either way the viewer stays live but its timer stays stopped. A tick changes nothing,
        // the title keeps kRunning although monitoring is now off, and the count stays 1. Only
        // Button1Click reads the log again and restarts the timer.
        EXPECT_FALSE(viewer.timer_running());
        EXPECT_TRUE(viewer.live());
        running_ = false;
        log_.push_back("b");
        ExpectUpdate(viewer.Timer1Tick(), Kind::kNone, {});
        EXPECT_EQ(viewer.title(), kRunning);
        EXPECT_EQ(viewer.ShownCount(), 1U);

        ExpectUpdate(viewer.Button1Click(), Kind::kReplace, {"a", "b"});
        EXPECT_TRUE(viewer.timer_running());
    }
}

// Starts from an empty log; after Close, a tick does not pick up the line added later.
TEST_F(LogViewerTest, ClosingStopsTheTimer) {
    LogViewer viewer(Sources());
    viewer.Show();
    viewer.Close();
    EXPECT_FALSE(viewer.timer_running());
    log_.push_back("a");
    ExpectUpdate(viewer.Timer1Tick(), Kind::kNone, {});
}

// A fresh directory for each test, removed afterwards.
class LogFileReaderTest : public ::testing::Test {
  protected:
    // The random_device value in the name keeps runs from sharing one folder.
    LogFileReaderTest()
        : directory_(fs::temp_directory_path() /
                     fmt::format("raid-log-viewer-{}", std::random_device{}())) {
        fs::create_directories(directory_);
    }
    ~LogFileReaderTest() override {
        // The error_code overload of remove_all does not throw, so the destructor cannot throw
        // either.
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    fs::path Write(const std::string& name, const std::string& bytes) const {
        // Binary mode writes "\r\n" unchanged. The temporary stream is closed at the end of this
        // statement, before the path is returned and read.
        std::ofstream(directory_ / name, std::ios::binary) << bytes;
        return directory_ / name;
    }

    fs::path directory_;
};

TEST_F(LogFileReaderTest, SplitsOnLfAndDropsTheCrBeforeIt) {
    // Traced: "first\r\n" gives "first", the bare "\r\n" gives "", "lone lf\n" gives "lone lf" and
    // "last\r\n" gives "last". The unterminated "  no end" still becomes a line, keeping its
    // leading blanks.
    const fs::path path = Write("261212.log", "first\r\n\r\nlone lf\nlast\r\n  no end");
    Lines lines;
    std::string error;
    ASSERT_TRUE(events::ReadLogFile(path, lines, error)) << error;
    EXPECT_EQ(lines, (Lines{"first", "", "lone lf", "last", "  no end"}));
}

// Every failure returns false, leaves the output vector as it was, and puts the file's path and
// the cause in the error text.
TEST_F(LogFileReaderTest, NamesTheFileAndTheCauseAndKeepsTheLines) {
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        const char* cause;
    };
    const Case cases[] = {
        {"missing", [this] { return directory_ / "missing.log"; }, "No such file"},
        {"folder",
         [this] {
             // A directory with a log file's name.
             fs::create_directory(directory_ / "folder.log");
             return directory_ / "folder.log";
         },
         "not a regular file"},
        {"too large",
         [this] {
             const fs::path path = Write("huge.log", "");
             // One byte past the limit. The message must quote the limit as a number.
             fs::resize_file(path, events::kMaxLogFileBytes + 1);
             return path;
         },
         "more than the 33554432"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.make();
        Lines lines = {"kept"};
        std::string error;
        EXPECT_FALSE(events::ReadLogFile(path, lines, error));
        EXPECT_THAT(error, AllOf(StartsWith("cannot read the event log file"),
                                 HasSubstr(path.string()), HasSubstr(c.cause)));
        EXPECT_EQ(lines, Lines{"kept"});
    }
}

}  // namespace
}  // namespace raid::pages
