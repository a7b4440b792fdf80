// The machine's log: the service announces its folder while it runs, and others read today's
// file from it.
#include "console/machine_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/wall_clock.hpp"

namespace raid::console {
namespace {

namespace fs = std::filesystem;

// A per-test directory named after the running test, with a "logs" subfolder. It is wiped first,
// in case an earlier run left it behind, and removed on destruction.
struct Folder {
    Folder()
        : path(fs::temp_directory_path() /
               (std::string("machine-log-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(path);
        fs::create_directories(path / "logs");
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

TEST(MachineLog, AnAnnouncementLastsAsLongAsItsOwner) {
    Folder f;
    const fs::path announcement = f.path / "log-folder";
    EXPECT_FALSE(AnnouncedLogFolder(announcement));  // no service runs
    {
        LogAnnouncement announced;
        std::string error;
        ASSERT_TRUE(announced.Announce(announcement, f.path / "logs", error)) << error;
        const auto folder = AnnouncedLogFolder(announcement);
        ASSERT_TRUE(folder);
        EXPECT_TRUE(SameFolder(*folder, f.path / "logs"));
        // SameFolder does not treat the parent of the log folder as the same folder.
        EXPECT_FALSE(SameFolder(*folder, f.path));
    }
    EXPECT_FALSE(fs::exists(announcement));
    // A file that names no folder is no service.
    std::ofstream(announcement) << (f.path / "gone").string() << "\n";
    EXPECT_FALSE(AnnouncedLogFolder(announcement));
    LogAnnouncement unwritable;
    std::string error;
    // Announce fails when the announcement's own folder is missing, and the error says where it
    // tried.
    EXPECT_FALSE(unwritable.Announce(f.path / "no-such-folder" / "log-folder", f.path, error));
    EXPECT_NE(error.find("announcing the log folder in"), std::string::npos) << error;
}

TEST(MachineLog, TheReaderFollowsTodaysFile) {
    Folder f;
    // The reader picks the file named from this clock's two-digit year, month and day.
    const platform::FixedWallClock clock{{2026, 12, 13, 9, 30, 0}};
    MachineLogReader reader(f.path / "logs", clock);
    // No file for today yet gives an empty result, not an error.
    EXPECT_TRUE(reader.TodaysLines().empty());
    std::ofstream(f.path / "logs" / "261213.log") << "first\r\nsecond\r\n";
    EXPECT_EQ(reader.TodaysLines(), (std::vector<std::string>{"first", "second"}));
    std::ofstream(f.path / "logs" / "261213.log", std::ios::app) << "third\r\n";
    // Each call reads the file again, so lines appended later are seen.
    EXPECT_EQ(reader.TodaysLines().size(), 3u);
}

}  // namespace
}  // namespace raid::console
