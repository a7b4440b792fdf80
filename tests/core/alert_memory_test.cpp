#include "events/alert_memory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace raid::events {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kDay = 24 * 60 * 60;

Episode Down(std::string serial, MailEventKind kind = MailEventKind::kHddFail) {
    return {"BOX", kind, 1, std::move(serial), 1000, "2026/12/12 14:05:09", 1000};
}

// An episode begins once per drive in the bay: the same drive (or one whose serial is not
// known) is the same danger, another drive a new one.
TEST(AlertMemory, AnEpisodeBeginsOncePerDrive) {
    AlertMemory memory;
    EXPECT_TRUE(memory.Begin(Down("S-ONE")));
    EXPECT_FALSE(memory.Begin(Down("S-ONE")));
    EXPECT_FALSE(memory.Begin(Down("")));
    EXPECT_TRUE(memory.Begin(Down("S-NEW")));
    EXPECT_EQ(memory.episodes().size(), 1u);
    memory.End("BOX", MailEventKind::kHddFail, 1);
    EXPECT_TRUE(memory.Begin(Down("S-NEW")));
}

// Reminders come once per period for a drive down and a SMART Error, never for a Warning, and
// the memory survives a restart through its file; a file that is not one is said and ignored.
TEST(AlertMemory, RemindsOfLastingDangersAndSurvivesARestart) {
    const fs::path file =
        fs::temp_directory_path() / ("alert-memory-" + std::to_string(getpid()) + ".state");
    fs::remove(file);
    {
        AlertMemory memory(file);
        memory.Begin(Down("S-ONE"));
        memory.Begin(Down("S-ONE", MailEventKind::kSmartWarning));
        memory.Begin(Down("S-ONE", MailEventKind::kSmartError));
        EXPECT_TRUE(memory.TakeDueReminders("BOX", 1000 + kDay - 1, kDay).empty());
        EXPECT_EQ(memory.TakeDueReminders("BOX", 1000 + kDay, kDay).size(), 2u);
        EXPECT_TRUE(memory.TakeDueReminders("BOX", 1000 + kDay, kDay).empty());
        EXPECT_TRUE(memory.TakeDueReminders("OTHER", 1000 + 9 * kDay, kDay).empty());
        EXPECT_TRUE(memory.TakeDueReminders("BOX", 1000 + 9 * kDay, 0).empty());
        std::string error;
        ASSERT_TRUE(memory.Save(error)) << error;
    }
    AlertMemory restarted(file);
    std::string error;
    ASSERT_TRUE(restarted.Load(error)) << error;
    EXPECT_FALSE(restarted.Begin(Down("S-ONE")));
    EXPECT_EQ(restarted.TakeDueReminders("BOX", 1000 + 2 * kDay, kDay).size(), 2u);

    std::ofstream(file) << "[{\"kind\": 42}]";
    AlertMemory damaged(file);
    EXPECT_FALSE(damaged.Load(error));
    EXPECT_THAT(error, HasSubstr("may be alerted again"));
    EXPECT_TRUE(damaged.episodes().empty());
    fs::remove(file);
}

}  // namespace
}  // namespace raid::events
