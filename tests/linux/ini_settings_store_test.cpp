// The settings file: the shared mail cases, and what only a file has: its mode, its syntax,
// the texts that must read back exactly, and damaged files that are refused whole.
#include "os/linux/ini_settings_store.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <fmt/format.h>

#include "mail/mail_settings.hpp"
#include "support/mail_store_cases.hpp"

namespace raid::testing {
namespace {

namespace fs = std::filesystem;
using os::linux_os::IniSettingsStore;
using ::testing::HasSubstr;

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
    std::unique_ptr<platform::SettingsStore> Store() {
        return std::make_unique<IniSettingsStore>(Folder());
    }
    fs::path TextFolder() const { return root_ / "texts"; }
    fs::path Folder() const { return root_ / "settings"; }
    fs::path File() const { return Folder() / IniSettingsStore::kFileName; }
    void Reset() {
        fs::remove_all(root_);
        fs::create_directories(TextFolder());
    }

  private:
    fs::path root_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(IniFile, MailStoreCases, IniBackend);

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned Mode(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class IniSettingsStoreTest : public ::testing::Test {
  protected:
    void Put(const std::string& text) {
        fs::create_directories(backend_.Folder());
        std::ofstream(backend_.File(), std::ios::binary) << text;
    }
    IniBackend backend_;
};

TEST_F(IniSettingsStoreTest, TheFileIsPrivateAndKeepsThePasswordOutOfSight) {
    Put("[mail]\nSMTP = old\n");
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
    EXPECT_THAT(text, ::testing::ContainsRegex("\nProductID = [0-9A-F]{36}\n"));
    EXPECT_THAT(text, HasSubstr("\n[mail]\n"));
    EXPECT_THAT(text, HasSubstr("\nToAddrCount = 1\n"));
    EXPECT_THAT(text, HasSubstr("\nToAddr_00 = ops@example.com\n"));
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(backend_.Folder()), fs::directory_iterator()),
              1);
}

TEST_F(IniSettingsStoreTest, EveryTextReadsBackExactly) {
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
    IniSettingsStore again(backend_.Folder());
    ASSERT_TRUE(again.OpenKey(false, error)) << error;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        std::string value;
        ASSERT_TRUE(again.ReadString(fmt::format("Text{}", i), value, error)) << error;
        EXPECT_EQ(value, texts[i]);
    }
    // The file stays one value a line.
    const std::string text = Bytes(backend_.File());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + std::ssize(texts));
}

TEST_F(IniSettingsStoreTest, ValuesAreTypedWhenRead) {
    Put("[mail]\nToAddrCount = three\nEMailSend = 4294967296\nProductID = 0A1\nPort = 25\n"
        "ProductLong = " +
        std::string(38, 'A') + "\n");
    IniSettingsStore store(backend_.Folder());
    std::string error;
    ASSERT_TRUE(store.OpenKey(false, error)) << error;
    std::uint32_t number = 0;
    std::array<std::uint8_t, 18> bytes{};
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
        const auto saved = mail::SaveMailSettings(state, mail::MailPageFields{}, store);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(Bytes(backend_.File()), c.text);
    }
}

TEST_F(IniSettingsStoreTest, CommentsAndAByteOrderMarkAreAccepted) {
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
    IniSettingsStore first(backend_.Folder());
    IniSettingsStore second(backend_.Folder());
    std::string error;
    ASSERT_TRUE(first.OpenKey(true, error)) << error;
    ASSERT_TRUE(second.OpenKey(false, error)) << error;
    ASSERT_TRUE(first.WriteString("SMTP", "one", error)) << error;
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
    EXPECT_FALSE(store.WriteString("UserName", std::string(400, 'n'), error));
    EXPECT_THAT(error, HasSubstr("too long"));
    EXPECT_FALSE(store.WriteString("bad name", "x", error));
    IniSettingsStore again(backend_.Folder());
    EXPECT_TRUE(again.OpenKey(false, error)) << error;
}

}  // namespace
}  // namespace raid::testing
