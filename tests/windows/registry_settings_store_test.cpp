// The registry store: the shared mail cases against the real registry (wine's in the cross
// build), in a key of their own, and the value types the console writes.
#include "os/windows/registry_settings_store.hpp"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mail/live_mail_settings.hpp"
#include "mail/mail_settings.hpp"
#include "support/mail_store_cases.hpp"

namespace raid::testing {
namespace {

namespace fs = std::filesystem;
using os::windows::RegistrySettingsStore;

// Every backend works in its own subkey below this parent under HKEY_LOCAL_MACHINE.
constexpr const char* kTestParent = "SOFTWARE\\raid-console-tests";

// Given as the type parameter of the shared MailStoreCases suite, and used by the tests below to
// reach the same key and text folder.
class RegistryBackend {
  public:
    // One random number names both the key and the temporary text folder, so separate runs keep
    // apart. Reset clears anything an earlier run left under the same number.
    RegistryBackend()
        : number_(std::random_device{}()),
          key_path_(fmt::format("{}\\mail-{}", kTestParent, number_)),
          folder_(fs::temp_directory_path() / fmt::format("raid-mail-texts-{}", number_)) {
        Reset();
    }
    // Deletes the key tree and the folder, ignoring errors, because either may already be gone.
    ~RegistryBackend() {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_path_.c_str());
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Each call gives a fresh store object on the same key path, so a test can write with one
    // store and read with another.
    std::unique_ptr<platform::SettingsStore> Store() {
        return std::make_unique<RegistrySettingsStore>(key_path_);
    }
    fs::path TextFolder() const { return folder_; }
    // Deleting a key that does not exist has no effect here; the folder is always recreated empty.
    void Reset() {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_path_.c_str());
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::create_directories(folder_);
    }
    const std::string& key_path() const { return key_path_; }

  private:
    unsigned number_;
    std::string key_path_;
    fs::path folder_;
};

// Runs every shared mail-store case against the registry backend, under the prefix Registry.
INSTANTIATE_TYPED_TEST_SUITE_P(Registry, MailStoreCases, RegistryBackend);

TEST(RegistrySettingsStore, TheConsoleWritesTextsIntegersAndBytesAsTheirRegistryTypes) {
    RegistryBackend backend;
    auto store = backend.Store();
    mail::MailState state;
    ASSERT_TRUE(mail::PrepareSettingsStore(state, *store, backend.TextFolder().string()).ok);
    mail::MailPageFields fields;
    fields.host = "mail.example.com";
    fields.addresses = {"ops@example.com"};
    const auto saved = mail::SaveMailSettings(state, fields, *store);
    ASSERT_TRUE(saved.ok) << saved.error;

    const struct {
        const char* name;
        DWORD type;
        DWORD size;
    } values[] = {
        {"Port", REG_SZ, 3},         {"SMTP", REG_SZ, 17},          {"UserID", REG_SZ, 1},
        {"EMailSend", REG_DWORD, 4}, {"ToAddrCount", REG_DWORD, 4}, {"ProductID", REG_BINARY, 18},
        {"ToAddr_00", REG_SZ, 16},
    };
    // The key is opened read-only apart from the store, so the raw types written can be read back
    // as the registry holds them.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, backend.key_path().c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    for (const auto& value : values) {
        DWORD type = 0;
        DWORD size = 0;
        // A null data pointer asks only for the type and size of the value.
        EXPECT_EQ(RegQueryValueExA(key, value.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS)
            << value.name;
        EXPECT_EQ(type, value.type) << value.name;
        EXPECT_EQ(size, value.size) << value.name;
    }
    RegCloseKey(key);
}

// Until OpenKey(true) creates the key, opening it fails with the full HKEY_LOCAL_MACHINE path. A
// missing value fails as an integer but reads as an empty string.
TEST(RegistrySettingsStore, AValueOfTheWrongTypeOrAMissingKeyIsAFailureThatSaysWhere) {
    RegistryBackend backend;
    RegistrySettingsStore store(backend.key_path());
    std::string error;
    EXPECT_FALSE(store.KeyExists());
    EXPECT_FALSE(store.OpenKey(false, error));
    EXPECT_THAT(error, ::testing::HasSubstr("HKEY_LOCAL_MACHINE\\" + backend.key_path()));
    ASSERT_TRUE(store.OpenKey(true, error)) << error;
    EXPECT_TRUE(store.KeyExists());
    ASSERT_TRUE(store.WriteInteger("ToAddrCount", 3, error)) << error;
    ASSERT_TRUE(store.WriteString("EMailSend", "0", error)) << error;
    std::string text;
    std::uint32_t number = 0;
    EXPECT_FALSE(store.ReadString("ToAddrCount", text, error));
    EXPECT_THAT(error, ::testing::HasSubstr("ToAddrCount"));
    EXPECT_FALSE(store.ReadInteger("EMailSend", number, error));
    EXPECT_THAT(error, ::testing::HasSubstr("not a 32-bit integer"));
    EXPECT_FALSE(store.ReadInteger("Missing", number, error));
    EXPECT_TRUE(store.ReadString("Missing", text, error));
    EXPECT_EQ(text, "");
    EXPECT_EQ(RegistrySettingsStore::kDefaultKeyPath, "SOFTWARE\\ZELTA_RAID_GUI");
}

// A batch sets every value through the open key, and the settings in force follow the key.
TEST(RegistrySettingsStore, TheSettingsInForceFollowTheKey) {
    // The reporting callback collects every problem line the live settings raise; the test expects
    // none.
    RegistryBackend backend;
    std::vector<std::string> reported;
    mail::LiveMailSettings live({backend.Store(), backend.TextFolder().string(),
                                 [&](const std::string& line) { reported.push_back(line); }});
    // No key exists yet, so nothing has been loaded.
    EXPECT_FALSE(live.Current()->settings_loaded);

    // Follows the console's order: prepare the store, load the stored settings when the key
    // already exists, start from those fields, then change host and addresses and save.
    const auto save = [&](const mail::AddressList& addresses) {
        auto store = backend.Store();
        mail::MailState state;
        ASSERT_TRUE(mail::PrepareSettingsStore(state, *store, backend.TextFolder().string()).ok);
        if (state.settings_key_exists) {
            ASSERT_TRUE(mail::LoadMailSettings(state, *store).ok);
        }
        mail::MailPageFields fields = mail::PageFieldsFrom(state);
        fields.host = "mail.example.com";
        fields.addresses = addresses;
        const auto saved = mail::SaveMailSettings(state, fields, *store);
        ASSERT_TRUE(saved.ok) << saved.error;
    };
    save({"ops@example.com"});
    EXPECT_THAT(live.Current()->addresses, ::testing::ElementsAre("ops@example.com"));
    save({"ops@example.com", "oncall@example.com"});
    EXPECT_THAT(live.Current()->addresses,
                ::testing::ElementsAre("ops@example.com", "oncall@example.com"));
    save({"oncall@example.com"});
    EXPECT_THAT(live.Current()->addresses, ::testing::ElementsAre("oncall@example.com"));
    EXPECT_TRUE(reported.empty());

    // The change stamp shows a key that exists and was written just now.
    platform::SettingsStamp stamp;
    std::string error;
    ASSERT_TRUE(backend.Store()->ChangeStamp(stamp, error)) << error;
    EXPECT_TRUE(stamp.exists);
    EXPECT_TRUE(stamp.recent);  // just written
}

}  // namespace
}  // namespace raid::testing
