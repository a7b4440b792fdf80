/*
 * Drives the e-mail settings page over a mail dispatcher whose settings live in an in-memory
 * store, through its address lists, field edits, OK, Ignore and test mail. Each case builds a
 * fresh Rig: it empties a scratch folder, prepares the store there, and optionally saves and
 * reloads stored fields before filling the page, as at a console start. The connection factory
 * hands out connections that refuse to open, so a test mail fails right after it is attempted and
 * the attempt is counted. A successful OK calls the page's reload callback, which only counts;
 * tests call Reload themselves to see what the dispatcher loaded.
 */
#include "pages/email_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail/mail_dispatch.hpp"
#include "mail/mail_settings.hpp"
#include "support/memory_settings_store.hpp"
#include "support/recording_messages.hpp"

namespace raid::pages {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using testing::RecordingMessages;
using Shown = RecordingMessages::Shown;

// Shown when a test mail is asked for while fields are edited but not saved.
const Shown kChanged{std::string(mail::dispatch_text::kSettingsChanged), "E-Mail Message"};
// Shown once for each malformed address that Add refuses.
const Shown kAddressError{"E-Mail Address formula error!", "E-Mail Message"};

// A connection to a server that is not there: each test mail gets as far as connecting.
class RefusedConnection final : public platform::MailConnection {
  public:
    // Every open throws, so each test mail stops at connecting and ends in an error message; the
    // other members are inert stubs.
    void Open(const platform::MailEndpoint& endpoint) override {
        throw platform::MailConnectionError(endpoint.host + ": connection refused");
    }
    void Write(std::string_view) override {}
    std::string ReadLine(Deadline) override { return {}; }
    void StartTls() override {}
    void Close() noexcept override {}
    bool IsOpen() const override { return false; }
    std::string LocalHostName() override { return "localhost"; }
};

// Defaults give two recipients, ops0@ and ops1@, with sign-in off; Stored(3) gives ops0 to ops2.
// Only the first mail text is filled, and the 6-character password stays under the 15-character
// limit that a later case trips.
mail::MailPageFields Stored(std::size_t addresses = 2, bool authentication = false) {
    mail::MailPageFields fields;
    fields.port = "587";
    fields.host = "mail.example.com";
    fields.sender_name = "Rack 4";
    fields.sender_address = "rack4@example.com";
    fields.time_out = "20";
    fields.account = "rack4";
    fields.password = "secret";
    fields.authentication = authentication;
    for (std::size_t i = 0; i < addresses; ++i) {
        fields.addresses.push_back("ops" + std::to_string(i) + "@example.com");
    }
    fields.texts[0] = {"Disk trouble", {"Call the night desk."}};
    return fields;
}

// The page over a dispatcher whose settings live in memory; optionally saved and loaded before
// the page is filled, as at a console start.
struct Rig {
    // Pid and test name keep concurrent processes apart; all kCases share the test name Cases, so
    // the constructor clears the folder before each Rig uses it.
    fs::path folder = fs::temp_directory_path() /
                      ("email-page-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The store writes into this key, and tests read its values, exists flag and batch count
    // directly.
    testing::MemorySettingsStore::Key key;
    testing::MemorySettingsStore store{key};
    platform::VirtualClock clock;
    platform::FixedWallClock wall_clock{{2026, 12, 13, 3, 7, 9}, 60};
    RecordingMessages messages;
    // Incremented by the connection factory once per test mail that gets as far as connecting.
    int connections = 0;
    // Incremented by the page's reload callback, which it calls only after a save that succeeded.
    int reloads = 0;
    mail::MailDispatch dispatch{{store,
                                 {"\n=====", "\n====="},
                                 "RAID GUI 1.0",
                                 [this] {
                                     ++connections;
                                     return std::make_unique<RefusedConnection>();
                                 },
                                 clock,
                                 wall_clock,
                                 messages,
                                 nullptr}};
    // Counting reloads here, without reloading, lets a test tell a refused OK (0) from a saved one
    // (1).
    EmailPage page{{dispatch, store, messages, [this] { ++reloads; }}};

    // Order matters: the store must be prepared in the clean folder before saving, and Fill runs
    // last so the page shows the stored fields or the defaults.
    explicit Rig(const std::optional<mail::MailPageFields>& stored) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        mail::PrepareSettingsStore(dispatch.state(), store, folder.string());
        if (stored) {
            dispatch.state().edited_fields = 0xFF;  // a new store: every field written
            const mail::StoreOutcome saved =
                mail::SaveMailSettings(dispatch.state(), *stored, store);
            EXPECT_TRUE(saved.ok) << saved.error;
            Reload();
        }
        page.Fill();
    }
    ~Rig() { fs::remove_all(folder); }
    // What the mail worker does after a save.
    void Reload() {
        // Loads the saved settings into dispatch.state(), where the checks that follow look for
        // them.
        dispatch.DispatchMail(mail::kReloadSettings);
        EXPECT_TRUE(dispatch.state().settings_loaded);
    }
    // Returns the bytes stored under kProductId, or an empty vector when there is none; comparing
    // results before and after an OK shows whether that record was rewritten.
    std::vector<std::uint8_t> PasswordRecord() const {
        const auto found = key.values.find(std::string(mail::setting::kProductId));
        return found == key.values.end() ? std::vector<std::uint8_t>()
                                         : std::get<std::vector<std::uint8_t>>(found->second);
    }
};

// name labels failures through SCOPED_TRACE; stored empty means a new store with nothing saved
// before the page is filled.
struct Case {
    const char* name;
    std::optional<mail::MailPageFields> stored;
    std::function<void(Rig&)> run;
};

const Case kCases[] = {
    {"an address added on HDD_Fail is listed on DeviceRemove too", Stored(0),
     [](Rig& rig) {
         EmailPage& page = rig.page;
         // One list serves both sub-pages: an address added on HDD_Fail shows on DeviceRemove, and
         // unused rows read as a single space.
         page.SelectTab(EmailTab::kHddFail);
         page.EditEntry("ops@example.com");
         page.Add();
         EXPECT_EQ(page.entry(EmailTab::kHddFail), "");
         page.SelectTab(EmailTab::kDeviceRemove);
         EXPECT_EQ(page.GridRow(0), "ops@example.com");
         EXPECT_EQ(page.GridRow(1), " ");
         page.SelectRow(0);
         EXPECT_EQ(page.entry(EmailTab::kDeviceRemove), "ops@example.com");
         page.SelectRow(5);  // an empty row
         EXPECT_EQ(page.entry(EmailTab::kDeviceRemove), "");
         // OK followed by a reload shows the address reached the dispatcher, not just the page.
         page.Ok();
         rig.Reload();
         EXPECT_THAT(rig.dispatch.state().addresses, ElementsAre("ops@example.com"));
     }},
    {"without settings the page shows port 25, time-out 0 and no account", std::nullopt,
     [](Rig& rig) {
         // With nothing stored, Fill shows these defaults and sets no edited bit.
         EXPECT_EQ(rig.page.fields().port, "25");
         EXPECT_EQ(rig.page.fields().time_out, "0");
         EXPECT_FALSE(rig.page.account_visible());
         EXPECT_EQ(rig.page.edited(), 0);
         EXPECT_EQ(rig.page.GridRow(0), " ");
     }},
    {"a test after an edit is refused until Ignore", Stored(),
     [](Rig& rig) {
         // An unsaved edit blocks the test mail before any connection is made.
         rig.page.EditField(EmailField::kPort, "2525");
         EXPECT_EQ(rig.page.edited(), mail::kEditedPort);
         EXPECT_FALSE(rig.page.Test().sent);
         EXPECT_EQ(rig.connections, 0);
         EXPECT_THAT(rig.messages.shown, ElementsAre(kChanged));
         // Ignore puts back the stored port and clears the bits, so the next test goes ahead and
         // fails at the refused connection.
         rig.page.Ignore();
         EXPECT_EQ(rig.page.fields().port, "587");
         EXPECT_EQ(rig.page.edited(), 0);
         rig.page.Test();
         EXPECT_EQ(rig.connections, 1);
         EXPECT_THAT(rig.messages.shown, ElementsAre(kChanged, Field(&Shown::caption, "Error")));
     }},
    {"each typed field sets its own bit; the boxes and texts set none", Stored(),
     [](Rig& rig) {
         // Each typed field paired with the single bit it sets.
         const std::pair<EmailField, mail::EditedFields> bits[] = {
             {EmailField::kPort, 0x01},       {EmailField::kHost, 0x02},
             {EmailField::kSenderName, 0x04}, {EmailField::kSenderAddress, 0x08},
             {EmailField::kTimeOut, 0x10},    {EmailField::kPassword, 0x20},
             {EmailField::kAccount, 0x80}};
         for (const auto& [field, bit] : bits) {
             // Fill clears the bits left by the previous round, and the checkbox, skip flag and
             // subject changes that follow must leave them at zero.
             rig.page.Fill();
             rig.page.SetAuthentication(true);
             rig.page.SetDontSend(0, true);
             rig.page.EditSubject(1, "Gone");
             EXPECT_EQ(rig.page.edited(), 0);
             rig.page.EditField(field, "x");
             EXPECT_EQ(rig.page.edited(), bit);
         }
     }},
    {"remove on an empty row does nothing; on a listed row it removes that one", Stored(3),
     [](Rig& rig) {
         EmailPage& page = rig.page;
         page.SelectTab(EmailTab::kDeviceRemove);
         page.EditEntry("typed@example.com");
         // Row 3 is empty with three addresses listed, so nothing is removed and the typed entry
         // survives.
         page.Remove(3);
         EXPECT_EQ(page.fields().addresses.size(), 3u);
         EXPECT_EQ(page.entry(EmailTab::kDeviceRemove), "typed@example.com");
         // Removes ops1, leaving ops0 and ops2, and clears the entry.
         page.Remove(1);
         EXPECT_THAT(page.fields().addresses, ElementsAre("ops0@example.com", "ops2@example.com"));
         EXPECT_EQ(page.entry(EmailTab::kDeviceRemove), "");
         page.SelectTab(EmailTab::kSetup);  // Setup has no list to act on
         page.Remove(0);
         EXPECT_EQ(page.fields().addresses.size(), 2u);
     }},
    {"an eleventh address is ignored and stays in the entry", Stored(10),
     [](Rig& rig) {
         rig.page.SelectTab(EmailTab::kHddFail);
         rig.page.EditEntry("eleven@example.com");
         // Ten addresses is the limit: the eleventh is dropped without a message and stays typed
         // for the user.
         rig.page.Add();
         EXPECT_EQ(rig.page.fields().addresses.size(), 10u);
         EXPECT_EQ(rig.page.entry(EmailTab::kHddFail), "eleven@example.com");
         EXPECT_THAT(rig.messages.shown, IsEmpty());
     }},
    {"an address that is not one is refused and the entry cleared", Stored(1),
     [](Rig& rig) {
         rig.page.SelectTab(EmailTab::kHddFail);
         // No at sign, an address followed by a line break and more text, and nothing before the
         // at sign: each is refused and cleared.
         for (const char* bad : {"ops.example.com", "ops@example.com\r\nRCPT TO:<x@y.z>", "@x"}) {
             rig.page.EditEntry(bad);
             rig.page.Add();
             EXPECT_EQ(rig.page.entry(EmailTab::kHddFail), "") << bad;
         }
         EXPECT_THAT(rig.messages.shown, ElementsAre(kAddressError, kAddressError, kAddressError));
         EXPECT_EQ(rig.page.fields().addresses.size(), 1u);
     }},
    {"ticking only CheckBox8 rewrites the password record", Stored(2, false),
     [](Rig& rig) {
         // The password text stays the same, yet ticking sign-in alone rewrites its record in a
         // single batch, and the reload still yields the old password and port.
         const std::vector<std::uint8_t> before = rig.PasswordRecord();
         const std::uint64_t batches = rig.key.batches;
         rig.page.SetAuthentication(true);
         EXPECT_TRUE(rig.page.account_visible());
         rig.page.Ok();
         EXPECT_EQ(rig.reloads, 1);
         EXPECT_NE(rig.PasswordRecord(), before);
         EXPECT_EQ(rig.key.batches, batches + 1);  // the whole save as one change
         rig.Reload();
         EXPECT_EQ(rig.dispatch.state().auth_state, mail::AuthState::kOn);
         EXPECT_EQ(rig.dispatch.state().settings[mail::kSettingPassword], "secret");
         EXPECT_EQ(rig.dispatch.state().settings[mail::kSettingPort], "587");
     }},
    {"the stored password is never shown; typing replaces it", Stored(1, true),
     [](Rig& rig) {
         // The stored password is hinted at but not shown; an OK with the field untouched keeps
         // it.
         EXPECT_EQ(rig.page.password_shown(), "");
         EXPECT_EQ(rig.page.PasswordHint(), "password is set");
         rig.page.Ok();  // untouched: kept
         rig.Reload();
         EXPECT_EQ(rig.dispatch.state().settings[mail::kSettingPassword], "secret");
         rig.page.Fill();
         // Typing shows the new text, drops the hint, and replaces the stored password on OK.
         rig.page.EditField(EmailField::kPassword, "n3w");
         EXPECT_EQ(rig.page.password_shown(), "n3w");
         EXPECT_EQ(rig.page.PasswordHint(), "");
         rig.page.Ok();
         rig.Reload();
         EXPECT_EQ(rig.dispatch.state().settings[mail::kSettingPassword], "n3w");
     }},
    {"the TLS choice is saved and the note follows the sign-in", Stored(1, true),
     [](Rig& rig) {
         // The note depends on both sign-in and the TLS choice; "none" with sign-in warns that the
         // password goes unencrypted.
         EXPECT_EQ(rig.page.TlsNote(), "STARTTLS required to sign in");
         rig.page.SetAuthentication(false);
         EXPECT_EQ(rig.page.TlsNote(), "STARTTLS when offered");
         rig.page.SetAuthentication(true);
         rig.page.SetTls("none");
         EXPECT_EQ(rig.page.TlsNote(), "password sent unencrypted!");
         rig.page.Ok();
         rig.Reload();
         EXPECT_EQ(rig.dispatch.state().tls, "none");
     }},
    {"choosing a sub-page clears both entries and is kept over a fill", Stored(1),
     [](Rig& rig) {
         rig.page.SelectTab(EmailTab::kHddFail);
         // Switching to DeviceRemove empties the HDD_Fail entry, and a later Fill keeps the chosen
         // sub-page.
         rig.page.EditEntry("half@exa");
         rig.page.SelectTab(EmailTab::kDeviceRemove);
         EXPECT_EQ(rig.page.entry(EmailTab::kHddFail), "");
         rig.page.Fill();
         EXPECT_EQ(rig.page.tab(), EmailTab::kDeviceRemove);
     }},
    {"a save that cannot be written says why", Stored(1),
     [](Rig& rig) {
         // 21 characters exceeds the 15 allowed, so the save fails with a message and no reload.
         rig.page.EditField(EmailField::kPassword, "far-too-long-password");
         rig.page.Ok();
         ASSERT_EQ(rig.messages.shown.size(), 1u);
         EXPECT_THAT(rig.messages.shown[0].text, ::testing::HasSubstr("at most 15"));
         EXPECT_EQ(rig.reloads, 0);
     }},
    {"a text no mail can carry is refused on its own sub-page", Stored(1),
     [](Rig& rig) {
         const std::vector<std::uint8_t> before = rig.PasswordRecord();
         rig.page.EditField(EmailField::kPassword, "n3w");
         // Index 1 is the DeviceRemove text; its second line holds a carriage return.
         rig.page.EditContents(1, {"Shelf 2", "bell\rrings"});
         rig.page.Ok();
         EXPECT_EQ(rig.page.tab(), EmailTab::kDeviceRemove);
         ASSERT_EQ(rig.messages.shown.size(), 1u);
         EXPECT_EQ(rig.messages.shown[0].text,
                   "The mail settings were not saved: on \"DeviceRemove\", line 2 of the contents "
                   "holds a carriage return (CR). Correct the text and press OK again.");
         // The password record is unchanged although the password was edited, so the text check
         // runs before anything is written.
         EXPECT_EQ(rig.PasswordRecord(), before) << "written before the refusal";
         EXPECT_EQ(rig.reloads, 0);
     }},
};

// Rigs are built and destroyed one after another, so cases never share a store or folder at the
// same time.
TEST(EmailPage, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.stored);
        c.run(rig);
    }
}

// Settings that could not send a mail are refused on OK: nothing is written, the message names
// the field by its label and the Setup sub-page shows it.
TEST(EmailPage, OkRefusesSettingsThatCannotSend) {
    struct Refusal {
        const char* name;
        std::optional<mail::MailPageFields> stored;
        std::function<void(EmailPage&)> edit;
        EmailField field;
        // A substring the refusal message must contain, naming the field by its label.
        const char* names;
    };
    const Refusal cases[] = {
        {"a new store with sign-in and nothing typed", std::nullopt,
         [](EmailPage& page) { page.SetAuthentication(true); }, EmailField::kHost,
         "\"E-Mail Host (SMTP)\" is empty"},
        {"the server emptied", Stored(),
         [](EmailPage& page) { page.EditField(EmailField::kHost, ""); }, EmailField::kHost,
         "\"E-Mail Host (SMTP)\" is empty"},
        {"sign-in ticked without an account", Stored(),
         [](EmailPage& page) {
             page.SetAuthentication(true);
             page.EditField(EmailField::kAccount, "");
         },
         EmailField::kAccount, "\"SMTP Login Authentication\" is ticked but \"Account:\" is empty"},
        {"no sender", Stored(),
         [](EmailPage& page) { page.EditField(EmailField::kSenderAddress, ""); },
         EmailField::kSenderAddress, "\"E-Mail Address\" under \"Local Information\" is empty"},
        {"a sender that is no address", Stored(),
         [](EmailPage& page) { page.EditField(EmailField::kSenderAddress, "rack4"); },
         EmailField::kSenderAddress, "\"rack4\", not an e-mail address"},
        {"port 0", Stored(), [](EmailPage& page) { page.EditField(EmailField::kPort, "0"); },
         EmailField::kPort, "\"Port\" is \"0\", not a number from 1 to 65535"},
        {"a port that is a word", Stored(),
         [](EmailPage& page) { page.EditField(EmailField::kPort, "smtp"); }, EmailField::kPort,
         "\"Port\" is \"smtp\""},
        {"a time-out that is no number", Stored(),
         [](EmailPage& page) { page.EditField(EmailField::kTimeOut, "1s"); }, EmailField::kTimeOut,
         "\"Time Out\" is \"1s\""},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.stored);
        // A copy of the key taken before the edit, so the checks below can show that OK wrote
        // nothing.
        const testing::MemorySettingsStore::Key before = rig.key;
        // Starting on HDD_Fail lets the last checks show that a refusal switches the page to
        // Setup.
        rig.page.SelectTab(EmailTab::kHddFail);
        c.edit(rig.page);
        rig.page.Ok();
        ASSERT_EQ(rig.messages.shown.size(), 1u);
        EXPECT_EQ(rig.messages.shown[0].caption, "E-Mail Message");
        EXPECT_THAT(rig.messages.shown[0].text,
                    ::testing::StartsWith("The mail settings were not saved: "));
        EXPECT_THAT(rig.messages.shown[0].text, ::testing::HasSubstr(c.names));
        EXPECT_EQ(rig.page.refused_field(), c.field);
        EXPECT_EQ(rig.page.tab(), EmailTab::kSetup);
        EXPECT_EQ(rig.reloads, 0);
        EXPECT_EQ(rig.key.exists, before.exists);
        EXPECT_TRUE(rig.key.values == before.values);
    }
}

TEST(EmailPage, OkSaysWhatWasSaved) {
    struct Saved {
        std::optional<mail::MailPageFields> stored;
        std::function<void(EmailPage&)> edit;
        const char* said;
    };
    const Saved cases[] = {
        {Stored(2, true), [](EmailPage&) {},
         "The mail settings were saved: server mail.example.com, port 587, sender "
         "rack4@example.com, signing in as rack4; 2 recipients."},
        {std::nullopt,
         [](EmailPage& page) {
             page.EditField(EmailField::kHost, "smtp.example.org");
             // With a new store and the port left empty, the summary reports port 25 and says no
             // recipient exists yet.
             page.EditField(EmailField::kPort, "");
             page.EditField(EmailField::kSenderAddress, "raid@example.org");
         },
         "The mail settings were saved: server smtp.example.org, port 25, sender "
         "raid@example.org; no recipient yet: notifications are mailed once an address is added "
         "on \"HDD_Fail\" or \"DeviceRemove\"."},
    };
    for (const Saved& c : cases) {
        SCOPED_TRACE(c.said);
        Rig rig(c.stored);
        c.edit(rig.page);
        rig.page.Ok();
        EXPECT_THAT(rig.messages.shown, ElementsAre(Shown{c.said, "E-Mail Message"}));
        // A save that succeeds leaves no field marked as refused.
        EXPECT_EQ(rig.page.refused_field(), std::nullopt);
        EXPECT_EQ(rig.reloads, 1);
        // After a reload, the dispatcher holds the host the page shows.
        rig.Reload();
        EXPECT_EQ(rig.dispatch.state().settings[mail::kSettingHost], rig.page.fields().host);
    }
}

}  // namespace
}  // namespace raid::pages
