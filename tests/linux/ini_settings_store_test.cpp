// The settings file: the shared mail cases, and what only a file has: its mode, its syntax,
// the texts that must read back exactly, and damaged files that are refused whole.
#include "os/linux/ini_settings_store.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include <fmt/format.h>

#include "mail/live_mail_settings.hpp"
#include "mail/mail_settings.hpp"
#include "support/mail_store_cases.hpp"

namespace raid::testing {
namespace {

namespace fs = std::filesystem;
using os::linux_os::IniSettingsStore;
using ::testing::HasSubstr;

// Backend for the shared typed mail cases. Reset recreates only the texts folder, so the settings
// folder does not exist until a store creates it.
class IniBackend {
  public:
    IniBackend()
        : root_(fs::temp_directory_path() /
                fmt::format("raid-ini-settings-{}", std::random_device{}())) {
        Reset();
    }
    ~IniBackend() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Each call makes a new store over the same folder, so several stores share one file.
    std::unique_ptr<platform::SettingsStore> Store() {
        return std::make_unique<IniSettingsStore>(Folder());
    }
    fs::path TextFolder() const { return root_ / "texts"; }
    fs::path Folder() const { return root_ / "settings"; }
    fs::path File() const { return Folder() / IniSettingsStore::kFileName; }
    // remove_all on a root that does not exist yet removes nothing and succeeds, which is why the
    // constructor can call this.
    void Reset() {
        fs::remove_all(root_);
        fs::create_directories(TextFolder());
    }

  private:
    fs::path root_;
};

// Runs the shared MailStoreCases suite with this backend as its type parameter.
INSTANTIATE_TYPED_TEST_SUITE_P(IniFile, MailStoreCases, IniBackend);

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Masking with 07777 keeps the permission bits and drops the file-type bits. A failed stat is
// reported with its path, and the zeroed mode is returned.
unsigned Mode(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// An inode that changes across a save shows the file was replaced, not rewritten in place.
ino_t Inode(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Counts the files renamed into a folder, by name, as the kernel reports them.
class RenameWatch {
  public:
    // IN_NONBLOCK makes a read with no queued event return at once instead of waiting. IN_MOVED_TO
    // reports each file renamed into the folder.
    explicit RenameWatch(const fs::path& folder) : descriptor_(inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(descriptor_, 0);
        EXPECT_GE(inotify_add_watch(descriptor_, folder.c_str(), IN_MOVED_TO), 0);
    }
    ~RenameWatch() { close(descriptor_); }
    RenameWatch(const RenameWatch&) = delete;
    RenameWatch& operator=(const RenameWatch&) = delete;

    // How many times a file was renamed onto `name` since the last call.
    int RenamesOnto(std::string_view name) {
        int count = 0;
        // The buffer is aligned so that inotify_event records can be read from it in place.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            // Reads until nothing is queued, so one call drains every event since the last one.
            const ssize_t got = read(descriptor_, buffer, sizeof buffer);
            if (got <= 0) {
                return count;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The name is padded with nulls, and string_view stops at the first one, so it
                // compares the bare file name.
                if (event->len > 0 && std::string_view(event->name) == name) {
                    ++count;
                }
                // Each record is the fixed header followed by len bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int descriptor_;
};

class IniSettingsStoreTest : public ::testing::Test {
  protected:
    // Writes raw text straight into the settings file, bypassing the store, and creates the folder
    // if it is missing.
    void Put(const std::string& text) {
        fs::create_directories(backend_.Folder());
        std::ofstream(backend_.File(), std::ios::binary) << text;
    }
    // A save as raidctl makes it: a store of its own, prepared, loaded, changed and saved.
    void Save(const std::function<void(mail::MailPageFields&, mail::MailState&)>& change) {
        // A new store and state on every save, as separate runs of raidctl would have.
        IniSettingsStore store(backend_.Folder());
        mail::MailState state;
        ASSERT_TRUE(mail::PrepareSettingsStore(state, store, backend_.TextFolder()).ok);
        // Settings are loaded only when a file exists; the first save starts from the page
        // defaults.
        if (state.settings_key_exists) {
            const auto loaded = mail::LoadMailSettings(state, store);
            ASSERT_TRUE(loaded.ok) << loaded.error;
        }
        mail::MailPageFields fields = mail::PageFieldsFrom(state);
        change(fields, state);
        const auto saved = mail::SaveMailSettings(state, fields, store);
        ASSERT_TRUE(saved.ok) << saved.error;
    }
    void SaveRecipients(const mail::AddressList& addresses) {
        Save([&](mail::MailPageFields& fields, mail::MailState&) { fields.addresses = addresses; });
    }
    IniBackend backend_;
};

// One save is one file put in place: whoever reads the file meanwhile sees it before or after,
// and the count of recipients always with the recipients it counts.
TEST_F(IniSettingsStoreTest, EverySaveReplacesTheFileOnceWithTheCountAndItsRecipients) {
    // The folder must exist before the watch can be added to it.
    fs::create_directories(backend_.Folder());
    RenameWatch watch(backend_.Folder());
    const auto recipients = [](std::size_t n) {
        mail::AddressList list;
        for (std::size_t i = 0; i < n; ++i) {
            list.push_back(fmt::format("r{}@example.com", i));
        }
        return list;
    };
    const struct {
        const char* name;
        std::function<void(mail::MailPageFields&, mail::MailState&)> change;
        std::size_t recipients;
    } saves[] = {
        {"a new file", [&](auto& f, auto&) { f.addresses = recipients(3); }, 3},
        {"more recipients", [&](auto& f, auto&) { f.addresses = recipients(5); }, 5},
        {"fewer recipients", [&](auto& f, auto&) { f.addresses = recipients(2); }, 2},
        {"everything at once",
         [&](auto& f, auto& s) {
             f.host = "smtp.example.org";
             f.password = "new-secret";
             f.authentication = true;
             f.dont_send = {true, true};
             f.addresses = recipients(4);
             s.edited_fields |= mail::kEditedHost | mail::kEditedPassword;
         },
         4},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        // Zero stands for no file yet, before the first save.
        const ino_t before = fs::exists(backend_.File()) ? Inode(backend_.File()) : 0;
        Save(save.change);
        // Exactly one rename onto the file name per save: the new text is written elsewhere and
        // put in place whole.
        EXPECT_EQ(watch.RenamesOnto(IniSettingsStore::kFileName), 1);
        EXPECT_NE(Inode(backend_.File()), before);

        os::linux_os::SettingsValues values;
        os::linux_os::SettingsTextFault fault;
        // The file is parsed on its own, not through a store, so the check sees exactly what a
        // reader of the file would see.
        ASSERT_TRUE(os::linux_os::ParseSettingsText(Bytes(backend_.File()), values, fault))
            << fault.reason;
        std::uint32_t count = 0;
        std::string error;
        ASSERT_TRUE(os::linux_os::ReadSettingInteger(values, "file", "ToAddrCount", count, error));
        EXPECT_EQ(count, save.recipients);
        // Each index up to the count must have its recipient. With the count at 2, the names for 0
        // and 1 must read r0@ and r1@.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string address;
            ASSERT_TRUE(
                os::linux_os::ReadSettingString(values, mail::RecipientValueName(i), address));
            EXPECT_EQ(address, fmt::format("r{}@example.com", i));
        }
    }
}

// The settings in force follow the file: a recipient removed by another program is gone from
// the next look, and a damaged file keeps the settings last loaded, said once.
TEST_F(IniSettingsStoreTest, TheSettingsInForceFollowTheFile) {
    std::vector<std::string> reported;
    // The callback collects every line reported, so the test can count how often a damaged file is
    // reported.
    mail::LiveMailSettings live({backend_.Store(), backend_.TextFolder().string(),
                                 [&](const std::string& line) { reported.push_back(line); }});
    // With no file yet, nothing is loaded.
    EXPECT_FALSE(live.Current()->settings_loaded);

    SaveRecipients({"ops@example.com", "oncall@example.com"});
    EXPECT_THAT(live.Current()->addresses,
                ::testing::ElementsAre("ops@example.com", "oncall@example.com"));
    SaveRecipients({"oncall@example.com"});
    const auto good = live.Current();
    EXPECT_THAT(good->addresses, ::testing::ElementsAre("oncall@example.com"));
    // An unchanged file gives back the same settings object, not a new one.
    EXPECT_EQ(live.Current(), good);

    // The good text is kept so it can be restored after the damage.
    const std::string kept = Bytes(backend_.File());
    Put("[mail]\nthis line is damaged\n");
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(live.Current(), good);
    }
    // Three looks at the damaged file give one report, not three.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THAT(reported[0], HasSubstr(fmt::format("{}:2: ", backend_.File().string())));

    Put(kept);
    EXPECT_THAT(live.Current()->addresses, ::testing::ElementsAre("oncall@example.com"));
    fs::remove(backend_.File());
    // A removed file means no settings at all, not the last good ones, and this brings no new
    // report.
    EXPECT_FALSE(live.Current()->settings_loaded);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(IniSettingsStoreTest, TheFileIsPrivateAndKeepsThePasswordOutOfSight) {
    Put("[mail]\nSMTP = old\n");
    // Starting readable by others shows the save narrows the mode, not just keeps it.
    fs::permissions(backend_.File(), fs::perms(0644));
    mail::MailState state;
    IniSettingsStore store(backend_.Folder());
    ASSERT_TRUE(mail::PrepareSettingsStore(state, store, backend_.TextFolder()).ok);
    mail::MailPageFields fields;
    fields.password = "hunter2-secret";
    fields.authentication = true;
    fields.addresses = {"ops@example.com"};
    const auto saved = mail::SaveMailSettings(state, fields, store);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(Mode(backend_.File()), 0600u);

    const std::string text = Bytes(backend_.File());
    EXPECT_THAT(text, ::testing::Not(HasSubstr("hunter2")));
    // 36 hexadecimal digits are 18 bytes, the size read back as binary elsewhere in this file.
    EXPECT_THAT(text, ::testing::ContainsRegex("\nProductID = [0-9A-F]{36}\n"));
    EXPECT_THAT(text, HasSubstr("\n[mail]\n"));
    EXPECT_THAT(text, HasSubstr("\nToAddrCount = 1\n"));
    EXPECT_THAT(text, HasSubstr("\nToAddr_00 = ops@example.com\n"));
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(backend_.Folder()), fs::directory_iterator()),
              1);
}

TEST_F(IniSettingsStoreTest, EveryTextReadsBackExactly) {
    // Each text holds something the file's syntax could misread: separators, comment marks, spaces
    // at either end, percent signs, a section header, a line break, non-ASCII letters and the
    // empty text.
    const std::string texts[] = {
        "a;b ; c",      " leading", "trailing ", "50% off",       "tab\there", "Zoë Ünal 東京",
        "# not a note", "x = y: z", "[mail]",    "line\r\nbreak", "",          "%41",
    };
    IniSettingsStore store(backend_.Folder());
    std::string error;
    ASSERT_TRUE(store.OpenKey(true, error)) << error;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        ASSERT_TRUE(store.WriteString(fmt::format("Text{}", i), texts[i], error)) << error;
    }
    // A second store reads from the file, so the values cannot come from the first store's memory.
    IniSettingsStore again(backend_.Folder());
    ASSERT_TRUE(again.OpenKey(false, error)) << error;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        std::string value;
        ASSERT_TRUE(again.ReadString(fmt::format("Text{}", i), value, error)) << error;
        EXPECT_EQ(value, texts[i]);
    }
    // The file stays one value a line.
    const std::string text = Bytes(backend_.File());
    // Two lines beyond one per text: 12 texts give 14 line ends, so the embedded line break is not
    // written as a line end of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + std::ssize(texts));
}

TEST_F(IniSettingsStoreTest, ValuesAreTypedWhenRead) {
    // Each value breaks one rule: not a number, one past the largest 32-bit value, an odd count of
    // hex digits, and 38 digits that make 19 bytes for an 18-byte field.
    Put("[mail]\nToAddrCount = three\nEMailSend = 4294967296\nProductID = 0A1\nPort = 25\n"
        "ProductLong = " +
        std::string(38, 'A') + "\n");
    IniSettingsStore store(backend_.Folder());
    std::string error;
    ASSERT_TRUE(store.OpenKey(false, error)) << error;
    std::uint32_t number = 0;
    std::array<std::uint8_t, 18> bytes{};
    // The reads run in order as the array is built. Each needle only labels a failed expectation,
    // since error is overwritten by each later read.
    const struct {
        bool ok;
        std::string_view needle;
    } results[] = {
        {store.ReadInteger("ToAddrCount", number, error), "ToAddrCount is \"three\""},
        {store.ReadInteger("EMailSend", number, error), "EMailSend"},
        {store.ReadInteger("Missing", number, error), "has no value Missing"},
        {store.ReadBinary("ProductID", bytes, error), "hexadecimal"},
        {store.ReadBinary("ProductLong", bytes, error), "19 bytes, more than its 18"},
    };
    for (const auto& r : results) {
        EXPECT_FALSE(r.ok) << r.needle;
    }
    // A value in range still reads after the failed reads before it.
    EXPECT_TRUE(store.ReadInteger("Port", number, error));
    EXPECT_EQ(number, 25u);
}

TEST_F(IniSettingsStoreTest, ADamagedFileIsRefusedWholeWithItsLineAndNotWrittenOver) {
    const struct {
        std::string text;
        int line;
        std::string_view reason;
    } cases[] = {
        {"[mail]\nSMTP = a\nthis line has no equals sign\nPort = 25\n", 3, "neither"},
        {"SMTP = a\n[mail]\n", 1, "before the [mail] section"},
        {"[mail]\nSMTP = a\n[other]\nPort = 25\n", 4, "[other] is not [mail]"},
        {"[mail]\nSMTP = a\nSMTP = b\n", 3, "SMTP is given twice"},
        {"[mail]\nSMTP = a\n  continued\n", 3, "given twice"},
        {"[mail]\nUserName = 100%\n", 2, "'%' not followed"},
        {"[mail]\nUserName = %4\n", 2, "'%' not followed"},
        {"[mail]\nSMTP = " + std::string(300, 'a') + "\nbad\n", 2, "longer than"},
        {"[mail\nSMTP = a\n", 1, "neither"},
        {"[mail]\nwrong name = a\n", 2, "not a value name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        Put(c.text);
        const std::string where = fmt::format("{}:{}: ", backend_.File().string(), c.line);
        IniSettingsStore store(backend_.Folder());
        std::string error;
        // The key still exists when its file is damaged, so callers can tell a damaged file from a
        // missing one.
        EXPECT_TRUE(store.KeyExists());
        EXPECT_FALSE(store.OpenKey(false, error));
        EXPECT_THAT(error, HasSubstr(where));
        EXPECT_THAT(error, HasSubstr(c.reason));

        mail::MailState state;
        const auto prepared = mail::PrepareSettingsStore(state, store, backend_.TextFolder());
        EXPECT_FALSE(prepared.ok);
        EXPECT_THAT(prepared.error, HasSubstr(where));
        const auto loaded = mail::LoadMailSettings(state, store);
        EXPECT_FALSE(loaded.ok);
        EXPECT_THAT(loaded.error, HasSubstr(where));
        EXPECT_FALSE(state.settings_loaded);
        // Saving over a damaged file fails, and the bytes stay exactly as they were, so a
        // hand-made file is never lost.
        const auto saved = mail::SaveMailSettings(state, mail::MailPageFields{}, store);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(Bytes(backend_.File()), c.text);
    }
}

TEST_F(IniSettingsStoreTest, CommentsAndAByteOrderMarkAreAccepted) {
    // The file starts with a UTF-8 byte order mark, then two comment lines in different styles,
    // and has a blank line in its section.
    Put("\xEF\xBB\xBF; written by hand\n# another note\n[mail]\nSMTP = mail.example.com\n\n"
        "ToAddrCount = 0\nEMailSend = 3\n");
    IniSettingsStore store(backend_.Folder());
    mail::MailState state;
    ASSERT_TRUE(mail::PrepareSettingsStore(state, store, backend_.TextFolder()).ok);
    const auto loaded = mail::LoadMailSettings(state, store);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(state.settings[mail::kSettingHost], "mail.example.com");
    EXPECT_EQ(state.email_send, 3u);
    // No "FilePath": the mail texts are in the default folder.
    EXPECT_EQ(state.mail_folder, backend_.TextFolder().string());
}

TEST_F(IniSettingsStoreTest, AChangeByAnotherProgramIsSeenAndKept) {
    // Two stores on one folder stand for two programs.
    IniSettingsStore first(backend_.Folder());
    IniSettingsStore second(backend_.Folder());
    std::string error;
    ASSERT_TRUE(first.OpenKey(true, error)) << error;
    ASSERT_TRUE(second.OpenKey(false, error)) << error;
    ASSERT_TRUE(first.WriteString("SMTP", "one", error)) << error;
    // The second store's write must keep the SMTP value the first one wrote, so each write goes
    // over the file as it is now, not over an old copy.
    ASSERT_TRUE(second.WriteString("Port", "2525", error)) << error;
    std::string value;
    ASSERT_TRUE(first.ReadString("Port", value, error)) << error;
    EXPECT_EQ(value, "2525");
    ASSERT_TRUE(second.ReadString("SMTP", value, error)) << error;
    EXPECT_EQ(value, "one");
}

TEST_F(IniSettingsStoreTest, AValueTooLongForALineIsRefusedWhenWritten) {
    IniSettingsStore store(backend_.Folder());
    std::string error;
    ASSERT_TRUE(store.OpenKey(true, error)) << error;
    // A 400-character value is over the line length the parser allows, so it is refused before
    // anything is written.
    EXPECT_FALSE(store.WriteString("UserName", std::string(400, 'n'), error));
    EXPECT_THAT(error, HasSubstr("too long"));
    EXPECT_FALSE(store.WriteString("bad name", "x", error));
    IniSettingsStore again(backend_.Folder());
    // After the refused writes, the file still opens as a whole.
    EXPECT_TRUE(again.OpenKey(false, error)) << error;

    // A batch with one value that cannot be kept is written not at all.
    ASSERT_TRUE(store.WriteString("SMTP", "mail.example.com", error)) << error;
    const std::string before = Bytes(backend_.File());
    // A batch is kept or refused as one: a valid Port beside an overlong UserName leaves the file
    // byte for byte as before.
    platform::SettingsBatch batch;
    batch.SetString("Port", "25");
    batch.SetString("UserName", std::string(400, 'n'));
    EXPECT_FALSE(store.WriteBatch(batch, error));
    EXPECT_THAT(error, HasSubstr("UserName"));
    EXPECT_EQ(Bytes(backend_.File()), before);
}

}  // namespace
}  // namespace raid::testing
