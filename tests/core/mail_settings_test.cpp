// The mail settings' rules on a store in memory, the password record, and the kinds of mail.
#include "mail/mail_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "mail/address_check.hpp"
#include "mail/mail_event_kind.hpp"
#include "mail/password_record.hpp"
#include "support/mail_store_cases.hpp"
#include "support/memory_settings_store.hpp"

namespace raid::testing {
namespace {

namespace fs = std::filesystem;

// Backend type for the shared MailStoreCases suite: it owns one in-memory key that every store it
// makes works on, and a scratch folder for mail texts that lives as long as the backend.
class MemoryBackend {
  public:
    // The folder name carries a number from std::random_device, so backends made at the same time
    // in one temp directory get their own folders.
    MemoryBackend()
        : folder_(fs::temp_directory_path() /
                  fmt::format("raid-mail-texts-{}", std::random_device{}())) {
        fs::create_directories(folder_);
    }
    ~MemoryBackend() {
        // The error_code overload keeps a failing removal from throwing out of the destructor;
        // anything not removed is left in place.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Each call gives a fresh store, but all of them are built over the same key_, so a value one
    // store writes is seen by the next.
    std::unique_ptr<platform::SettingsStore> Store() {
        return std::make_unique<MemorySettingsStore>(key_);
    }
    fs::path TextFolder() const { return folder_; }
    // Empties the key and the folder; unlike the destructor, a failing removal or creation here
    // throws.
    void Reset() {
        key_ = {};
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

  private:
    MemorySettingsStore::Key key_;
    fs::path folder_;
};

// Runs every typed case of MailStoreCases with MemoryBackend as its backend, under the prefix
// Memory.
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, MailStoreCases, MemoryBackend);

TEST(PasswordRecord, ScramblesEveryPasswordLengthAndBothSwitchStatesReversibly) {
    // Both ends are included: the empty password and one of exactly kMaxPasswordChars characters.
    for (std::size_t length = 0; length <= mail::password_record::kMaxPasswordChars; ++length) {
        for (const std::uint8_t key_byte : {0x00, 0x01, 0x7F, 0xFF}) {
            for (const bool on : {false, true}) {
                std::string password;
                for (std::size_t i = 0; i < length; ++i) {
                    // Bytes run from 0x21 to 0x21 + 0xDD = 0xFE, so no password holds a NUL or a
                    // blank, and they vary with position and key byte; e.g. i = 1 with key 0x01
                    // gives 0x21 + 38, which is 'G'.
                    password += static_cast<char>(0x21 + (i * 37 + key_byte) % 0xDE);
                }
                const auto record = mail::ScramblePassword(password, on, key_byte);
                const auto back = mail::UnscramblePassword(record);
                EXPECT_TRUE(back.checks) << length;
                EXPECT_EQ(back.password, password);
                EXPECT_EQ(back.authentication, on);
                EXPECT_EQ(back.key_byte, key_byte);
            }
        }
    }
}

// A value-initialized record stands for a store that never saved a password; it must still pass
// its check rather than be rejected.
TEST(PasswordRecord, NoRecordYetReadsAsAnEmptyPasswordWithAuthenticationOff) {
    const auto back = mail::UnscramblePassword(mail::PasswordRecord{});
    EXPECT_TRUE(back.checks);
    EXPECT_EQ(back.password, "");
    EXPECT_FALSE(back.authentication);
}

TEST(PasswordRecord, AnyOtherCheckByteDoesNotCheck) {
    const auto record = mail::ScramblePassword("secret", false, 0x33);
    int checking = 0;
    for (int check = 0; check < 256; ++check) {
        // Each pass starts from an untouched copy, so only the check byte differs from the
        // scrambled record.
        auto changed = record;
        changed[mail::password_record::kCheckOffset] = static_cast<std::uint8_t>(check);
        checking += mail::UnscramblePassword(changed).checks ? 1 : 0;
    }
    EXPECT_EQ(checking, 2);  // the "off" and the "on" form
}

// Matching is on the whole text: "fan" is only a prefix of "fanfail" and finds nothing, as does
// the empty text.
TEST(MailEventKind, KindsAreFoundBySymbolOrNameInAnyCase) {
    const struct {
        const char* text;
        std::optional<mail::MailEventKind> kind;
    } cases[] = {
        {"HddFail", mail::MailEventKind::kHddFail},
        {"hard disks fail", mail::MailEventKind::kHddFail},
        {"DEVICEREMOVED", mail::MailEventKind::kDeviceRemoved},
        {"Over Heat", mail::MailEventKind::kOverHeat},
        {"fanfail", mail::MailEventKind::kFanFail},
        {"SmartError", mail::MailEventKind::kSmartError},
        {"smart warning", mail::MailEventKind::kSmartWarning},
        {"fan", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mail::FindMailEventKind(c.text), c.kind) << c.text;
    }
    // Each listed kind owns one bit, its enum value less one: kind 1 maps to 0x01 and kind 3 to
    // 0x04, so the kinds must be numbered from 1.
    for (const auto& info : mail::kMailEventKinds) {
        EXPECT_EQ(mail::KindInfo(info.kind).suppression_bit,
                  1u << (static_cast<unsigned>(info.kind) - 1));
    }
}

// The refused cases cover a line break followed by a second SMTP command, blanks, commas and angle
// brackets that add or wrap recipients, empty or doubled dots in the domain, and an over-long
// address.
TEST(AddressCheck, OnlyPlainAddressesPass) {
    const struct {
        std::string address;
        bool plain;
    } cases[] = {
        {"ops@example.com", true},
        {"first.last+tag@mail.example.co.uk", true},
        {"root@localhost", true},
        {"", false},
        {"ops", false},
        {"@example.com", false},
        {"ops@", false},
        {"a@b@example.com", false},
        {"ops@example.com\r\nRCPT TO:<x@y.z>", false},
        {"ops@example.com\n", false},
        {"ops @example.com", false},
        {"ops@example.com>, evil@example.com", false},
        {"<ops@example.com>", false},
        {"ops@.example.com", false},
        {"ops@example..com", false},
        {"ops@example.com.", false},
        {std::string(250, 'a') + "@b.cd", false},  // longer than servers take
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mail::LooksLikeAddress(c.address), c.plain) << c.address;
    }
    // Non-ASCII UTF-8 bytes and punctuation pass; a line feed or a tab fails.
    EXPECT_TRUE(mail::PlainLine("Rack 4; shelf 2 \xC3\xA9"));
    EXPECT_FALSE(mail::PlainLine("two\nlines"));
    EXPECT_FALSE(mail::PlainLine("tab\there"));
}

// The index is written as two zero-padded uppercase hex digits: 10 is 0x0A and becomes ToAddr_0A.
TEST(MailSettings, RecipientValuesAreNamedInUpperCaseHexadecimal) {
    EXPECT_EQ(mail::RecipientValueName(0), "ToAddr_00");
    EXPECT_EQ(mail::RecipientValueName(9), "ToAddr_09");
    EXPECT_EQ(mail::RecipientValueName(10), "ToAddr_0A");
}

// What reaches the store is one batch a save, with the recipient count after the recipients it
// counts: a registry reader between two values never sees a count ahead of its entries.
TEST(MailSettings, EverySaveIsOneBatchWithTheCountAfterItsRecipients) {
    // The backend only supplies the text folder; the store works on its own key so the test can
    // read the batch counter and the names in the last batch.
    MemoryBackend backend;
    MemorySettingsStore::Key key;
    MemorySettingsStore store(key);
    mail::MailState state;
    ASSERT_TRUE(mail::PrepareSettingsStore(state, store, backend.TextFolder().string()).ok);

    const auto recipients = [](std::size_t n) {
        mail::AddressList list;
        for (std::size_t i = 0; i < n; ++i) {
            list.push_back(fmt::format("r{}@example.com", i));
        }
        return list;
    };
    const struct {
        const char* name;
        std::function<void(mail::MailPageFields&, mail::MailState&)> edit;
        // writes_count is false only where the edit leaves the recipients alone, so the save must
        // not rewrite the count.
        bool writes_count;
    } saves[] = {
        {"a new store", [](auto&, auto&) {}, true},
        {"more recipients", [&](auto& f, auto&) { f.addresses = recipients(5); }, true},
        {"fewer recipients", [&](auto& f, auto&) { f.addresses = recipients(2); }, true},
        {"only the server",
         [](auto& f, auto& s) {
             f.host = "smtp.example.org";
             // Marking the host as edited tells the save which field changed; the recipients stay
             // as loaded.
             s.edited_fields |= mail::kEditedHost;
         },
         false},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        // Fields start from the loaded state, so each save changes only what its edit sets.
        mail::MailPageFields fields = mail::PageFieldsFrom(state);
        // The first save has no stored key yet and is given one recipient, so the new store starts
        // with a recipient.
        if (!state.settings_key_exists) {
            fields.addresses = recipients(1);
        }
        save.edit(fields, state);
        const std::uint64_t before = key.batches;
        ASSERT_TRUE(mail::SaveMailSettings(state, fields, store).ok);
        EXPECT_EQ(key.batches, before + 1);
        const auto& names = key.last_batch;
        const auto count = std::find(names.begin(), names.end(), mail::setting::kToAddrCount);
        EXPECT_EQ(count != names.end(), save.writes_count);
        // Searching from the count onward must find no recipient name, so every recipient value
        // comes before its count; when no count was written the range is empty.
        EXPECT_EQ(std::find_if(count, names.end(),
                               [](const std::string& name) {
                                   return name.starts_with(mail::setting::kToAddrPrefix);
                               }),
                  names.end());
        // Reloading makes the next pass's fields, and the final check, reflect what was stored.
        ASSERT_TRUE(mail::LoadMailSettings(state, store).ok);
    }
    // Two recipients remain because the host-only save kept the list of the save before it.
    EXPECT_EQ(state.addresses, recipients(2));

    // A store from before accounts is completed in one batch too.
    key.values.erase(std::string(mail::setting::kUserId));
    key.values.erase(std::string(mail::setting::kEMailSend));
    const std::uint64_t before = key.batches;
    ASSERT_TRUE(mail::PrepareSettingsStore(state, store, backend.TextFolder().string()).ok);
    EXPECT_EQ(key.batches, before + 1);
    EXPECT_THAT(key.last_batch, ::testing::UnorderedElementsAre("UserID", "EMailSend"));
}

}  // namespace
}  // namespace raid::testing
