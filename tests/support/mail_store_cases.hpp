/*
 * Checks, for any settings-store backend, how mail settings are prepared, saved and loaded:
 * password records, the account made from the sender address, edited-field rules, recipients and
 * suppression bits, limits refused before writing, and the subject and contents files. Each case
 * drives a MailState through the fixture, whose Start imitates a console start with a new store
 * over the backend's key, and whose SaveAndLoad follows a save with a reload as the dispatcher
 * does. The read helpers go through store_, which Start replaces, so they see the store of the
 * latest start. The cases run only once a backend instantiates the registered suite.
 */
#pragma once

// The rules of the mail settings, run against every settings store: each backend's test file
// instantiates these cases with a Backend type that gives
//   std::unique_ptr<platform::SettingsStore> Store();  // a new store over the same key
//   std::filesystem::path TextFolder() const;            // an empty folder for the mail texts
//   void Reset();                                        // no key, an empty text folder
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_settings.hpp"
#include "mail/mail_text_check.hpp"
#include "mail/mail_text_files.hpp"
#include "platform/settings_store.hpp"

namespace raid::testing {

template <typename Backend>
class MailStoreCases : public ::testing::Test {
  protected:
    // A console start: a new store and fresh state, prepared, then loaded when asked to.
    mail::StoreOutcome Start(mail::MailState& state) {
        // A new store on each start, so the key is read afresh as a restarting console would; the
        // assignment destroys the earlier store.
        store_ = backend_.Store();
        // The caller's state is thrown away, so no field of an earlier load survives a restart.
        state = mail::MailState();
        mail::StoreOutcome prepared =
            mail::PrepareSettingsStore(state, *store_, backend_.TextFolder().string());
        // A failed prepare, or one that asks for no reload, is returned as it is without loading;
        // only a wanted reload goes on to LoadMailSettings.
        if (!prepared.ok || !prepared.reload_wanted) {
            return prepared;
        }
        return mail::LoadMailSettings(state, *store_);
    }

    // Saves `fields` and loads again, as the dispatcher does after a save.
    void SaveAndLoad(mail::MailState& state, const mail::MailPageFields& fields) {
        const mail::StoreOutcome saved = mail::SaveMailSettings(state, fields, *store_);
        ASSERT_TRUE(saved.ok) << saved.error;
        // A save always asks for a reload and clears settings_loaded; the fields count as loaded
        // again only after LoadMailSettings succeeds.
        ASSERT_TRUE(saved.reload_wanted);
        EXPECT_FALSE(state.settings_loaded);
        const mail::StoreOutcome loaded = mail::LoadMailSettings(state, *store_);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        ASSERT_TRUE(state.settings_loaded);
    }

    // Port 587 and time-out 20 differ from the defaults 25 and 0, and the six-character password
    // stays under the limit of 15, so tests can tell stored values from defaults.
    static mail::MailPageFields SomeFields() {
        mail::MailPageFields fields;
        fields.port = "587";
        fields.host = "mail.example.com";
        fields.sender_name = "Rack 4";
        fields.sender_address = "rack4@example.com";
        fields.time_out = "20";
        fields.account = "rack4";
        fields.password = "secret";
        fields.authentication = true;
        fields.addresses = {"ops@example.com"};
        return fields;
    }

    // A store saved once with SomeFields, loaded.
    void StartWithSomeFields(mail::MailState& state) {
        // The backend starts without a key, so this first save goes to a store that does not exist
        // yet and writes all fields although no edited bit is set; later saves go by the edited
        // bits.
        ASSERT_TRUE(Start(state).ok);
        ASSERT_FALSE(state.settings_key_exists);
        SaveAndLoad(state, SomeFields());
    }

    std::string Text(std::string_view name) {
        std::string value;
        std::string error;
        // A failed read is reported as a test failure but returns an empty value, so the case
        // still runs to its end.
        EXPECT_TRUE(store_->ReadString(name, value, error)) << error;
        return value;
    }
    mail::PasswordRecord Record() {
        mail::PasswordRecord record{};
        std::string error;
        EXPECT_TRUE(store_->ReadBinary(mail::setting::kProductId, record, error)) << error;
        return record;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        std::string error;
        EXPECT_TRUE(store_->ValueNames(names, error)) << error;
        // Sorted so that checks do not depend on the order the store lists names in.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string FileBytes(const std::filesystem::path& file) {
        // Binary mode keeps the CR LF pairs exactly as written, on any platform.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    Backend backend_;
    std::unique_ptr<platform::SettingsStore> store_;
};

TYPED_TEST_SUITE_P(MailStoreCases);

TYPED_TEST_P(MailStoreCases, PasswordAndSwitchSurviveASaveAndALoad) {
    const struct {
        std::string password;
        bool authentication;
    } cases[] = {
        {"fifteen-chars!!", true},  // the longest password kept
        {"fifteen-chars!!", false},
        {"", true},  // an empty password keeps the switch
        {"", false},
        {"p@ss w0rd", true},
    };
    mail::MailState state;
    this->StartWithSomeFields(state);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + (c.authentication ? " on" : " off"));
        mail::MailPageFields fields = mail::PageFieldsFrom(state);
        fields.password = c.password;
        fields.authentication = c.authentication;
        // On a store that exists only edited fields are written, so the password bit must be set;
        // the authentication switch is saved along with it.
        state.edited_fields |= mail::kEditedPassword;
        this->SaveAndLoad(state, fields);
        EXPECT_EQ(state.settings[mail::kSettingPassword], c.password);
        EXPECT_EQ(state.auth_state,
                  c.authentication ? mail::AuthState::kOn : mail::AuthState::kOff);
        // And after a restart.
        ASSERT_TRUE(this->Start(state).ok);
        EXPECT_EQ(state.settings[mail::kSettingPassword], c.password);
        EXPECT_EQ(mail::PageFieldsFrom(state).authentication, c.authentication);
    }
    // The password is never stored in clear.
    const mail::PasswordRecord record = this->Record();
    // The record holds the last case, "p@ss w0rd"; std::begin("p@ss") + 4 leaves out the
    // terminating NUL, so only the four letters are searched for.
    EXPECT_EQ(std::search(record.begin(), record.end(), std::begin("p@ss"), std::begin("p@ss") + 4),
              record.end());
}

TYPED_TEST_P(MailStoreCases, ARecordThatDoesNotCheckLoadsAsErrorFormatWithAuthenticationOff) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    mail::PasswordRecord record = this->Record();
    record[mail::password_record::kCheckOffset] ^= 0x02;  // neither the "off" nor the "on" form
    std::string error;
    ASSERT_TRUE(this->store_->WriteBinary(mail::setting::kProductId, record, error)) << error;

    // The damaged record does not fail the start: settings still load, with the password replaced
    // by kErrorFormat and the state kBadRecord.
    ASSERT_TRUE(this->Start(state).ok);
    EXPECT_TRUE(state.settings_loaded);
    EXPECT_EQ(state.settings[mail::kSettingPassword], mail::kErrorFormat);
    EXPECT_EQ(state.auth_state, mail::AuthState::kBadRecord);
    // The page does not offer "ErrorFormat" as the password to save again.
    EXPECT_EQ(mail::PageFieldsFrom(state).password, "");
    EXPECT_FALSE(mail::PageFieldsFrom(state).authentication);
}

TYPED_TEST_P(MailStoreCases, ARecordLongerThanItsSizeFailsTheLoad) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    const std::vector<std::uint8_t> longer(mail::password_record::kSize + 1, 0x41);
    std::string error;
    ASSERT_TRUE(this->store_->WriteBinary(mail::setting::kProductId, longer, error)) << error;
    // One byte over kSize fails the load itself, with an error naming the ProductID value, and
    // leaves nothing loaded.
    const mail::StoreOutcome loaded = this->Start(state);
    EXPECT_FALSE(loaded.ok);
    EXPECT_THAT(loaded.error, ::testing::HasSubstr("ProductID"));
    EXPECT_FALSE(state.settings_loaded);
}

TYPED_TEST_P(MailStoreCases, AMissingAccountIsMadeFromTheSenderAddressAtStart) {
    const struct {
        std::string address;
        std::string account;
    } cases[] = {
        {"ann.lee@example.com", "ann.lee"},
        {"ann", "ann"},            // no "@": all of it
        {"a@b@example.com", "a"},  // up to the first "@"
        {"", ""},
        {std::string(150, 'x'), std::string(127, 'x')},  // at most 127 characters take part
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // A store from before accounts: no "UserID", no "EMailSend".
        this->backend_.Reset();
        mail::MailState state;
        // The first start sees no key; the key is then given only the sender address and a zero
        // recipient count.
        ASSERT_TRUE(this->Start(state).ok);
        std::string error;
        ASSERT_TRUE(this->store_->OpenKey(true, error)) << error;
        ASSERT_TRUE(this->store_->WriteString(mail::setting::kAddr, c.address, error)) << error;
        ASSERT_TRUE(this->store_->WriteInteger(mail::setting::kToAddrCount, 0, error)) << error;

        // The second start finds UserID and EMailSend missing, derives the account as the cases
        // show, sets the mask to 0 and writes both values back, as Names confirms.
        const mail::StoreOutcome started = this->Start(state);
        ASSERT_TRUE(started.ok) << started.error;
        EXPECT_TRUE(state.settings_loaded);
        EXPECT_EQ(state.settings[mail::kSettingAccount], c.account);
        EXPECT_EQ(state.email_send, 0u);
        EXPECT_THAT(this->Names(),
                    ::testing::IsSupersetOf({std::string(mail::setting::kUserId),
                                             std::string(mail::setting::kEMailSend)}));
        this->backend_.Reset();
    }
}

TYPED_TEST_P(MailStoreCases, AnAccountOrMaskThatIsThereIsLeftAlone) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    std::string error;
    // An empty UserID counts as present: made from the sender address it would be "rack4", yet it
    // stays empty, and the mask 0x0C stays as written.
    ASSERT_TRUE(this->store_->WriteString(mail::setting::kUserId, "", error)) << error;
    ASSERT_TRUE(this->store_->WriteInteger(mail::setting::kEMailSend, 0x0C, error)) << error;
    ASSERT_TRUE(this->Start(state).ok);
    EXPECT_EQ(state.settings[mail::kSettingAccount], "");
    EXPECT_EQ(state.email_send, 0x0Cu);
}

TYPED_TEST_P(MailStoreCases, EmptyPortAndTimeOutAreSavedAsTheirDefaults) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    mail::MailPageFields fields = mail::PageFieldsFrom(state);
    fields.port.clear();
    fields.time_out.clear();
    this->SaveAndLoad(state, fields);  // not marked as edited: emptying them counts as an edit
    // Both defaults are stored as text, and the loaded state holds them too.
    EXPECT_EQ(this->Text(mail::setting::kPort), "25");
    EXPECT_EQ(this->Text(mail::setting::kTimeOut), "0");
    EXPECT_EQ(state.settings[mail::kSettingTimeOut], "0");
}

TYPED_TEST_P(MailStoreCases, OnAStoreThatExistsOnlyEditedFieldsAreWritten) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    mail::MailPageFields fields = mail::PageFieldsFrom(state);
    fields.host = "smtp.example.org";
    fields.port = "2525";  // changed, but not marked as edited
    // Assigned rather than or-ed, so only the host bit is set; the port change is dropped and 587
    // remains, and the save clears the bits.
    state.edited_fields = mail::kEditedHost;
    this->SaveAndLoad(state, fields);
    EXPECT_EQ(state.settings[mail::kSettingHost], "smtp.example.org");
    EXPECT_EQ(state.settings[mail::kSettingPort], "587");
    EXPECT_EQ(state.edited_fields, 0);
}

TYPED_TEST_P(MailStoreCases, ChangingOnlyTheRecipientsLeavesThePasswordRecord) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    // A record the save would not write: any rewrite shows.
    const mail::PasswordRecord marker = mail::ScramblePassword("marker", false, 0x5C);
    std::string error;
    ASSERT_TRUE(this->store_->WriteBinary(mail::setting::kProductId, marker, error)) << error;
    // Reloaded so the state takes the password "marker" and key byte 0x5C before the recipients
    // change.
    ASSERT_TRUE(mail::LoadMailSettings(state, *this->store_).ok);

    mail::MailPageFields fields = mail::PageFieldsFrom(state);
    fields.addresses = {"a@example.com", "b@example.com"};
    fields.dont_send = {true, false};
    this->SaveAndLoad(state, fields);
    // No password edit was marked, so the record is left byte for byte as the marker.
    EXPECT_EQ(this->Record(), marker);
    EXPECT_THAT(state.addresses, ::testing::ElementsAre("a@example.com", "b@example.com"));
    EXPECT_EQ(state.recipient_count, 2u);
    EXPECT_EQ(state.settings[mail::kSettingPassword], "marker");
    EXPECT_EQ(state.record_key_byte, 0x5C);

    // The key byte in force is kept when the record is written again.
    fields = mail::PageFieldsFrom(state);
    fields.password = "new";
    state.edited_fields |= mail::kEditedPassword;
    this->SaveAndLoad(state, fields);
    EXPECT_EQ(this->Record()[mail::password_record::kKeyByteOffset], 0x5C);
    EXPECT_EQ(state.settings[mail::kSettingPassword], "new");
}

TYPED_TEST_P(MailStoreCases, SuppressionBitsOfThePageReplaceOnlyTheirOwn) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    std::string error;
    // 0x0D is binary 1101 and the page's two flags read bits 0 and 1 as {true, false}; setting
    // them to {false, true} gives 1110, 0x0E, with bits 2 and 3 kept from the store.
    ASSERT_TRUE(this->store_->WriteInteger(mail::setting::kEMailSend, 0x0D, error)) << error;
    ASSERT_TRUE(mail::LoadMailSettings(state, *this->store_).ok);
    mail::MailPageFields fields = mail::PageFieldsFrom(state);
    EXPECT_EQ(fields.dont_send, (std::array<bool, 2>{true, false}));
    fields.dont_send = {false, true};
    this->SaveAndLoad(state, fields);
    EXPECT_EQ(state.email_send, 0x0Eu);
}

TYPED_TEST_P(MailStoreCases, ThreeRecipientsAfterFiveLeaveTheOldValuesAndLoadThree) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    mail::MailPageFields fields = mail::PageFieldsFrom(state);
    fields.addresses = {"r0@x.org", "r1@x.org", "r2@x.org", "r3@x.org", "r4@x.org"};
    this->SaveAndLoad(state, fields);
    fields = mail::PageFieldsFrom(state);
    fields.addresses = {"n0@x.org", "n1@x.org", "n2@x.org"};
    this->SaveAndLoad(state, fields);

    EXPECT_THAT(state.addresses, ::testing::ElementsAre("n0@x.org", "n1@x.org", "n2@x.org"));
    // Entries past the new count are not deleted: ToAddr_03 and ToAddr_04 still hold earlier
    // recipients, and only the count of 3 keeps them from loading.
    EXPECT_EQ(this->Text("ToAddr_03"), "r3@x.org");
    EXPECT_EQ(this->Text("ToAddr_04"), "r4@x.org");
    std::uint32_t count = 0;
    std::string error;
    ASSERT_TRUE(this->store_->ReadInteger(mail::setting::kToAddrCount, count, error)) << error;
    EXPECT_EQ(count, 3u);
}

TYPED_TEST_P(MailStoreCases, TooManyRecipientsOrTooLongAPasswordAreRefusedBeforeWriting) {
    mail::MailState state;
    // A fresh backend: the refusals below must leave it without a key.
    ASSERT_TRUE(this->Start(state).ok);
    mail::MailPageFields fields = this->SomeFields();
    // Sixteen characters, one over the limit of 15.
    fields.password = std::string(16, 'p');
    mail::StoreOutcome saved = mail::SaveMailSettings(state, fields, *this->store_);
    EXPECT_FALSE(saved.ok);
    EXPECT_THAT(saved.error, ::testing::HasSubstr("at most 15"));
    fields = this->SomeFields();
    fields.addresses.assign(11, "r@x.org");
    saved = mail::SaveMailSettings(state, fields, *this->store_);
    EXPECT_FALSE(saved.ok);
    EXPECT_THAT(saved.error, ::testing::HasSubstr("at most 10"));
    // Neither refusal wrote anything or asked for a reload.
    EXPECT_FALSE(this->store_->KeyExists());
    EXPECT_FALSE(saved.reload_wanted);
}

TYPED_TEST_P(MailStoreCases, MailTextsAreWrittenWithCrLfAndDeletedWhenCleared) {
    mail::MailState state;
    ASSERT_TRUE(this->Start(state).ok);
    EXPECT_EQ(state.mail_folder, this->backend_.TextFolder().string());
    mail::MailPageFields fields = this->SomeFields();
    // texts[0] is the hard-disk-fail mail and texts[1] the device-removed one; in kind_subject and
    // kind_contents they sit at indexes 1 and 2.
    fields.texts[0] = {"Disk down", {"Rack 4, shelf 2.", "", "Call Bob."}};
    // An empty subject writes no subject file, though the contents are still written and loaded.
    fields.texts[1] = {"", {"Gone."}};
    this->SaveAndLoad(state, fields);

    const auto folder = this->backend_.TextFolder().string();
    const auto subject = mail::SubjectFile(folder, mail::MailEventKind::kHddFail);
    EXPECT_EQ(subject.filename().string(), "EmailSubject Hard Disks Fail.txt");
    EXPECT_EQ(this->FileBytes(subject), "Disk down\r\n");
    EXPECT_EQ(this->FileBytes(mail::ContentsFile(folder, mail::MailEventKind::kHddFail)),
              "Rack 4, shelf 2.\r\n\r\nCall Bob.\r\n");
    EXPECT_THAT(state.kind_subject[1], ::testing::ElementsAre("Disk down"));
    EXPECT_THAT(state.kind_contents[1],
                ::testing::ElementsAre("Rack 4, shelf 2.", "", "Call Bob."));
    EXPECT_FALSE(
        std::filesystem::exists(mail::SubjectFile(folder, mail::MailEventKind::kDeviceRemoved)));
    EXPECT_THAT(state.kind_contents[2], ::testing::ElementsAre("Gone."));

    // Kinds the page does not edit are read when their files are there.
    std::ofstream(mail::SubjectFile(folder, mail::MailEventKind::kFanFail), std::ios::binary)
        << "Fan!\nsecond line\n";
    fields = mail::PageFieldsFrom(state);
    EXPECT_EQ(fields.texts[0].subject, "Disk down");
    // Clearing both texts deletes both files rather than leaving empty ones.
    fields.texts[0].subject.clear();
    fields.texts[0].contents.clear();
    this->SaveAndLoad(state, fields);
    EXPECT_FALSE(std::filesystem::exists(subject));
    EXPECT_FALSE(
        std::filesystem::exists(mail::ContentsFile(folder, mail::MailEventKind::kHddFail)));
    EXPECT_TRUE(state.kind_subject[1].empty());
    EXPECT_TRUE(state.kind_contents[1].empty());
    EXPECT_THAT(state.kind_subject[4], ::testing::ElementsAre("Fan!", "second line"));
}

TYPED_TEST_P(MailStoreCases, TextsAMailCannotCarryAreRefusedBeforeWriting) {
    // By the expected messages the contents limit is 998 bytes per line and the subject limit 250
    // bytes; the last case sits exactly on both limits and saves.
    const std::string at_limit(mail::kMaxContentsLineBytes, 'c');
    const struct {
        mail::KindTexts texts;
        std::string error;  // empty: saved
    } cases[] = {
        {{"Disk\rBcc: spy@example.net", {}}, "the subject holds a carriage return (CR)"},
        {{std::string("Disk\0down", 9), {}}, "the subject holds a NUL character"},
        {{std::string(mail::kMaxSubjectTextBytes + 1, 's'), {}}, "the subject is 251 bytes long"},
        {{"", {"fine", "a\rb"}}, "line 2 of the contents holds a carriage return (CR)"},
        {{"", {at_limit + "c"}}, "line 1 of the contents is 999 bytes long, more than 998"},
        {{std::string(mail::kMaxSubjectTextBytes, 's'), {at_limit}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        mail::MailState state;
        ASSERT_TRUE(this->Start(state).ok);
        mail::MailPageFields fields = this->SomeFields();
        // texts[1] is the mail the errors name, "Device Removed".
        fields.texts[1] = c.texts;
        const mail::StoreOutcome saved = mail::SaveMailSettings(state, fields, *this->store_);
        EXPECT_EQ(saved.ok, c.error.empty());
        if (!c.error.empty()) {
            EXPECT_THAT(saved.error,
                        ::testing::HasSubstr("in the \"Device Removed\" mail, " + c.error));
            EXPECT_FALSE(this->store_->KeyExists()) << "written before the refusal";
        }
        this->backend_.Reset();
    }
}

// A text file edited by hand that a mail cannot carry is not used; the alert still goes out.
TYPED_TEST_P(MailStoreCases, HandEditedTextsAMailCannotCarryLoadAsMissingWithAWarning) {
    mail::MailState state;
    this->StartWithSomeFields(state);
    const auto folder = this->backend_.TextFolder().string();
    const auto subject = mail::SubjectFile(folder, mail::MailEventKind::kHddFail);
    const auto contents = mail::ContentsFile(folder, mail::MailEventKind::kDeviceRemoved);
    // The CR sits inside the line, before the CR LF ending, so the subject file is refused; the
    // contents' second line is 998 + 2 = 1000 bytes.
    std::ofstream(subject, std::ios::binary) << "Disk\rdown\r\n";
    std::ofstream(contents, std::ios::binary)
        << "ok\r\n"
        << std::string(mail::kMaxContentsLineBytes + 2, 'x') << "\r\n";
    // Fan-fail texts load without this check: the line with a CR comes back as it is and gives no
    // warning, so exactly two warnings arrive, in the order of the files above.
    std::ofstream(mail::SubjectFile(folder, mail::MailEventKind::kFanFail), std::ios::binary)
        << "Fan!\r\nsecond\rline with a CR, never used\r\n";

    const mail::StoreOutcome loaded = mail::LoadMailSettings(state, *this->store_);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_TRUE(state.settings_loaded);
    // Refused files load as if missing: both texts are empty, each with a warning.
    EXPECT_TRUE(state.kind_subject[1].empty());
    EXPECT_TRUE(state.kind_contents[2].empty());
    EXPECT_THAT(state.kind_subject[4],
                ::testing::ElementsAre("Fan!", "second\rline with a CR, never used"));
    EXPECT_THAT(
        loaded.warnings,
        ::testing::ElementsAre(
            ::testing::AllOf(::testing::HasSubstr(subject.string()),
                             ::testing::HasSubstr("carriage return (CR)")),
            ::testing::AllOf(::testing::HasSubstr(contents.string()),
                             ::testing::HasSubstr("line 2 of the contents is 1000 bytes"))));
}

TYPED_TEST_P(MailStoreCases, AMissingIntegerFailsTheLoadWithAReason) {
    for (const std::string_view missing :
         {mail::setting::kToAddrCount, mail::setting::kEMailSend}) {
        SCOPED_TRACE(missing);
        mail::MailState state;
        ASSERT_TRUE(this->Start(state).ok);
        std::string error;
        ASSERT_TRUE(this->store_->OpenKey(true, error)) << error;
        ASSERT_TRUE(this->store_->WriteString(mail::setting::kUserId, "ann", error)) << error;
        for (const std::string_view name :
             {mail::setting::kToAddrCount, mail::setting::kEMailSend}) {
            if (name != missing) {
                // Only the integer under test is left out; UserID is present.
                ASSERT_TRUE(this->store_->WriteInteger(name, 0, error)) << error;
            }
        }
        // Loaded once with good settings, then the store is damaged: nothing stays loaded.
        state.settings_loaded = true;
        mail::StoreOutcome loaded = mail::LoadMailSettings(state, *this->store_);
        EXPECT_FALSE(loaded.ok);
        EXPECT_THAT(loaded.error, ::testing::HasSubstr(std::string(missing)));
        // The error also names where the store is, as Where() gives it.
        EXPECT_THAT(loaded.error, ::testing::HasSubstr(this->store_->Where()));
        EXPECT_FALSE(state.settings_loaded);
        this->backend_.Reset();
    }
}

// Names every case above, so a backend's instantiation runs exactly these.
REGISTER_TYPED_TEST_SUITE_P(
    MailStoreCases, PasswordAndSwitchSurviveASaveAndALoad,
    ARecordThatDoesNotCheckLoadsAsErrorFormatWithAuthenticationOff,
    ARecordLongerThanItsSizeFailsTheLoad, AMissingAccountIsMadeFromTheSenderAddressAtStart,
    AnAccountOrMaskThatIsThereIsLeftAlone, EmptyPortAndTimeOutAreSavedAsTheirDefaults,
    OnAStoreThatExistsOnlyEditedFieldsAreWritten, ChangingOnlyTheRecipientsLeavesThePasswordRecord,
    SuppressionBitsOfThePageReplaceOnlyTheirOwn,
    ThreeRecipientsAfterFiveLeaveTheOldValuesAndLoadThree,
    TooManyRecipientsOrTooLongAPasswordAreRefusedBeforeWriting,
    MailTextsAreWrittenWithCrLfAndDeletedWhenCleared, TextsAMailCannotCarryAreRefusedBeforeWriting,
    HandEditedTextsAMailCannotCarryLoadAsMissingWithAWarning,
    AMissingIntegerFailsTheLoadWithAReason);

}  // namespace raid::testing
