// The mail settings in force, followed as the store and the mail texts change under them.
#include "mail/live_mail_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mail/mail_settings.hpp"
#include "mail/mail_text_files.hpp"
#include "support/memory_settings_store.hpp"

namespace raid::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A store in memory written the way raidctl writes it (a store of its own over the same key),
// its mail texts in a folder, and the live settings over both; what they report is kept.
class Rig {
  public:
    Rig()
        : folder_(fs::temp_directory_path() /
                  fmt::format("raid-live-mail-{}", std::random_device{}())) {
        fs::create_directories(folder_);
    }
    ~Rig() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Saves as raidctl mail set would: prepared, loaded, changed, saved.
    void Save(const std::function<void(mail::MailPageFields&)>& change) {
        MemorySettingsStore store(key_);
        mail::MailState state;
        ASSERT_TRUE(mail::PrepareSettingsStore(state, store, folder_.string()).ok);
        if (state.settings_key_exists) {
            ASSERT_TRUE(mail::LoadMailSettings(state, store).ok);
        }
        mail::MailPageFields fields = mail::PageFieldsFrom(state);
        change(fields);
        const mail::StoreOutcome saved = mail::SaveMailSettings(state, fields, store);
        ASSERT_TRUE(saved.ok) << saved.error;
    }
    void SaveRecipients(mail::AddressList addresses) {
        Save([&](mail::MailPageFields& fields) {
            fields.host = "mail.example.com";
            fields.sender_address = "rack4@example.com";
            fields.addresses = addresses;
        });
    }

    // A value changed behind the store's back, as a hand edit would.
    void Put(std::string_view name, MemorySettingsStore::Value value) {
        key_.values[std::string(name)] = std::move(value);
        ++key_.batches;
    }

    fs::path Subject(mail::MailEventKind kind) const {
        return mail::SubjectFile(folder_.string(), kind);
    }
    // Writes a text file by hand, dated `when`.
    static void Write(const fs::path& file, const std::string& text, fs::file_time_type when) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        fs::last_write_time(file, when);
    }
    static void Write(const fs::path& file, const std::string& text) {
        Write(file, text, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }

    MemorySettingsStore::Key key_;
    fs::path folder_;
    std::vector<std::string> reported;
    mail::LiveMailSettings live{{std::make_unique<MemorySettingsStore>(key_), folder_.string(),
                                 [this](const std::string& line) { reported.push_back(line); }}};
};

TEST(LiveMailSettings, NothingIsLoadedBeforeTheFirstSaveAndEverySaveCountsAtOnce) {
    Rig rig;
    const auto before = rig.live.Current();
    EXPECT_FALSE(before->settings_loaded);
    EXPECT_FALSE(before->settings_key_exists);

    rig.SaveRecipients({"ops@example.com", "oncall@example.com"});
    const auto first = rig.live.Current();
    ASSERT_TRUE(first->settings_loaded);
    EXPECT_THAT(first->addresses, ElementsAre("ops@example.com", "oncall@example.com"));
    // Nothing changed: the same snapshot, not a load.
    EXPECT_EQ(rig.live.Current(), first);

    // Removed while the monitor runs: gone from the next mail, without any reload request.
    rig.SaveRecipients({"oncall@example.com"});
    const auto second = rig.live.Current();
    EXPECT_THAT(second->addresses, ElementsAre("oncall@example.com"));
    EXPECT_EQ(second->recipient_count, 1u);
    // A snapshot handed out stays as it was.
    EXPECT_THAT(first->addresses, ElementsAre("ops@example.com", "oncall@example.com"));
    EXPECT_TRUE(rig.reported.empty());
}

TEST(LiveMailSettings, AHandEditOfAMailTextIsPickedUp) {
    Rig rig;
    rig.SaveRecipients({"ops@example.com"});
    const fs::path subject = rig.Subject(mail::MailEventKind::kOverHeat);
    const auto now = fs::file_time_type::clock::now();
    Rig::Write(subject, "Too hot\r\n", now - std::chrono::hours(2));
    const auto first = rig.live.Current();
    EXPECT_THAT(first->kind_subject[3], ElementsAre("Too hot"));
    EXPECT_EQ(first->text_origins[3].subject, mail::TextOrigin::kFile);
    EXPECT_EQ(rig.live.Current(), first);

    const struct {
        const char* name;
        std::string text;
        fs::file_time_type when;
        std::vector<std::string> lines;
    } edits[] = {
        {"an edit told by its time", "Too warm\r\n", now - std::chrono::hours(1), {"Too warm"}},
        // Dated ahead, as recent as can be however long the test takes.
        {"a recent edit", "Too cold\r\n", now + std::chrono::hours(1), {"Too cold"}},
        // Same size, same time: a file system's clock granularity hides it from the stamp.
        {"another edit within the same tick",
         "Too damp\r\n",
         now + std::chrono::hours(1),
         {"Too damp"}},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        Rig::Write(subject, edit.text, edit.when);
        EXPECT_EQ(rig.live.Current()->kind_subject[3], edit.lines);
    }
    fs::remove(subject);
    const auto removed = rig.live.Current();
    EXPECT_TRUE(removed->kind_subject[3].empty());
    EXPECT_EQ(removed->text_origins[3].subject, mail::TextOrigin::kDefault);
}

TEST(LiveMailSettings, WhatCannotBeReadKeepsWhatWasLastReadAndIsSaidOnce) {
    Rig rig;
    rig.SaveRecipients({"ops@example.com"});
    const fs::path subject = rig.Subject(mail::MailEventKind::kHddFail);
    Rig::Write(subject, "Disk down\r\n");
    const auto good = rig.live.Current();
    ASSERT_THAT(good->kind_subject[1], ElementsAre("Disk down"));

    // A mail text that cannot be read keeps its last text; the store's changes still count.
    rig.SaveRecipients({"oncall@example.com"});
    fs::remove(subject);
    fs::create_directory(subject);
    for (int call = 0; call < 3; ++call) {
        const auto now = rig.live.Current();
        EXPECT_THAT(now->addresses, ElementsAre("oncall@example.com"));
        EXPECT_THAT(now->kind_subject[1], ElementsAre("Disk down"));
        EXPECT_EQ(now->text_origins[1].subject, mail::TextOrigin::kUnreadable);
    }
    ASSERT_EQ(rig.reported.size(), 1u);
    EXPECT_THAT(rig.reported[0], HasSubstr(subject.string()));
    fs::remove(subject);
    Rig::Write(subject, "Disk lost\r\n");
    EXPECT_THAT(rig.live.Current()->kind_subject[1], ElementsAre("Disk lost"));

    // A store that cannot be read keeps the whole snapshot until it is mended.
    const auto before = rig.live.Current();
    rig.SaveRecipients({"later@example.com"});
    rig.Put(mail::setting::kToAddrCount, std::string("one"));
    rig.reported.clear();
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(rig.live.Current(), before);
    }
    ASSERT_EQ(rig.reported.size(), 1u);
    EXPECT_THAT(rig.reported[0], HasSubstr("ToAddrCount"));
    rig.Put(mail::setting::kToAddrCount, std::uint32_t{1});
    EXPECT_THAT(rig.live.Current()->addresses, ElementsAre("later@example.com"));
    // Said again when it comes back.
    rig.Put(mail::setting::kToAddrCount, std::string("one"));
    rig.live.Current();
    EXPECT_EQ(rig.reported.size(), 2u);
}

}  // namespace
}  // namespace raid::testing
