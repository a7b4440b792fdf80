#include "mail/mail_dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_settings.hpp"
#include "support/memory_settings_store.hpp"
#include "support/recording_messages.hpp"
#include "support/scripted_mail_peer.hpp"

namespace raid::mail {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RecordingMessages;
using testing::ScriptedMailPeer;
using Shown = RecordingMessages::Shown;

constexpr char kTitle[] = "RAID GUI 1.0";
const std::vector<std::string> kSystemInfo = {"\n=====", "\nMotherBoard: Board X",
                                              "\nSystem Name: rack4", "\nIP Address: 192.0.2.4",
                                              "\n====="};
// The same lines as the mail carries them: each "\n" a line break of its own.
const std::vector<std::string> kSystemInfoSent = {
    "", "=====", "", "MotherBoard: Board X", "", "System Name: rack4", "", "IP Address: 192.0.2.4",
    "", "====="};
const std::vector<std::string> kEventText = {"Hard Disk Drive fail.", "Device1: HDD2 failed"};
constexpr std::uint64_t kMinute = 60'000;

// A connection that hands everything to a peer the test keeps.
class PeerConnection final : public platform::MailConnection {
  public:
    explicit PeerConnection(ScriptedMailPeer& peer) : peer_(peer) {}
    void Open(const platform::MailEndpoint& endpoint) override { peer_.Open(endpoint); }
    void Write(std::string_view bytes) override { peer_.Write(bytes); }
    std::string ReadLine(Deadline deadline) override { return peer_.ReadLine(deadline); }
    void StartTls() override { peer_.StartTls(); }
    void Close() noexcept override { peer_.Close(); }
    bool IsOpen() const override { return peer_.IsOpen(); }
    std::string LocalHostName() override { return peer_.LocalHostName(); }

  private:
    ScriptedMailPeer& peer_;
};

// What a server that takes one message without sign-in says, for `recipients` recipients.
std::vector<std::string> Accepting(std::size_t recipients) {
    std::vector<std::string> lines = {"220 mail.example.com ESMTP", "250 mail.example.com",
                                      "250 reset", "250 sender ok"};
    lines.insert(lines.end(), recipients, "250 recipient ok");
    lines.insert(lines.end(), {"354 go ahead", "250 queued"});
    return lines;
}
// A server that cannot serve now (a failure worth another try), and one that never will.
const std::vector<std::string> kRefusing = {"421 busy, try later"};
const std::vector<std::string> kRefusingForGood = {"554 no service here"};

// The lines between the headers and the final ".", as sent.
std::vector<std::string> SentBody(const std::string& written) {
    const auto data = written.find("Data\r\n");
    const auto begin = written.find("\r\n\r\n", data) + 4;
    const auto end = written.find("\r\n.\r\n", begin);
    std::vector<std::string> lines;
    for (std::size_t at = begin; at < end + 2;) {
        const auto stop = written.find("\r\n", at);
        lines.push_back(written.substr(at, stop - at));
        at = stop + 2;
    }
    return lines;
}

std::vector<std::string> SentLines(const std::string& written, std::string_view prefix) {
    std::vector<std::string> found;
    for (std::size_t at = 0; (at = written.find(prefix, at)) != std::string::npos;) {
        const auto stop = written.find("\r\n", at);
        found.push_back(written.substr(at, stop - at));
        at = stop;
    }
    return found;
}

MailPageFields Fields() {
    MailPageFields fields;
    fields.port = "25";
    fields.host = "mail.example.com";
    fields.sender_name = "Rack 4";
    fields.sender_address = "rack4@example.com";
    fields.time_out = "0";
    fields.account = "rack4";
    fields.authentication = false;
    fields.addresses = {"ops@example.com", "oncall@example.com"};
    fields.tls = "none";
    fields.texts[0] = {"Disk trouble", {"Call the night desk.", "Shelf 2"}};  // Hard Disks Fail
    return fields;
}

class MailDispatchTest : public ::testing::Test {
  protected:
    MailDispatchTest()
        : folder_(fs::temp_directory_path() /
                  ("mail-dispatch-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          store_(key_),
          dispatch_({store_, pending_, kSystemInfo, kTitle, [this] { return NextConnection(); },
                     clock_, wall_clock_, messages_,
                     [this](const std::string& line) { reports_.push_back(line); }}) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        pending_.event_text = kEventText;
    }
    ~MailDispatchTest() override { fs::remove_all(folder_); }

    // Saves the settings as the E-mail page would; the dispatcher loads them on request.
    void Save(const MailPageFields& fields) {
        MailState state;
        testing::MemorySettingsStore store(key_);
        const StoreOutcome prepared = PrepareSettingsStore(state, store, folder_.string());
        ASSERT_TRUE(prepared.ok);
        if (prepared.reload_wanted) {
            ASSERT_TRUE(LoadMailSettings(state, store).ok);
        }
        state.edited_fields = 0xFF;  // every field written, as on a new store
        const StoreOutcome saved = SaveMailSettings(state, fields, store);
        ASSERT_TRUE(saved.ok) << saved.error;
    }
    void SaveAndLoad(const MailPageFields& fields = Fields()) {
        Save(fields);
        dispatch_.DispatchMail(kReloadSettings);
        ASSERT_TRUE(dispatch_.state().settings_loaded);
    }
    // The next connection meets a server that says `lines`.
    ScriptedMailPeer& Serve(std::vector<std::string> lines) {
        peers_.push_back(std::make_unique<ScriptedMailPeer>(std::move(lines)));
        return *peers_.back();
    }
    std::unique_ptr<platform::MailConnection> NextConnection() {
        if (connections_ == peers_.size()) {
            Serve({});  // a silent server
        }
        return std::make_unique<PeerConnection>(*peers_[connections_++]);
    }
    void ExpectEveryConnectionClosed() const {
        for (const auto& peer : peers_) {
            EXPECT_EQ(peer->opens(), peer->closes());
        }
    }

    fs::path folder_;
    testing::MemorySettingsStore::Key key_;
    testing::MemorySettingsStore store_;
    PendingNotification pending_;
    platform::VirtualClock clock_;
    platform::FixedWallClock wall_clock_{{2026, 12, 13, 3, 7, 9}, 60};
    RecordingMessages messages_;
    std::vector<std::string> reports_;
    std::vector<std::unique_ptr<ScriptedMailPeer>> peers_;
    std::size_t connections_ = 0;
    MailDispatch dispatch_;
};

TEST_F(MailDispatchTest, NotificationIsComposerLinesThenSystemInformationThenTheUsersContents) {
    Save(Fields());
    ScriptedMailPeer& server = Serve(Accepting(2));

    dispatch_.DispatchMail(kReloadSettings | kSendPending);

    std::vector<std::string> body = kEventText;
    body.insert(body.end(), kSystemInfo.begin(), kSystemInfo.end());
    body.insert(body.end(), {"Call the night desk.", "Shelf 2"});
    std::vector<std::string> sent = kEventText;
    sent.insert(sent.end(), kSystemInfoSent.begin(), kSystemInfoSent.end());
    sent.insert(sent.end(), {"Call the night desk.", "Shelf 2"});
    EXPECT_THAT(dispatch_.outgoing().subject, ElementsAre("[RAID GUI 1.0 Message] Disk trouble"));
    EXPECT_THAT(dispatch_.outgoing().body, ElementsAreArray(body));
    EXPECT_THAT(SentBody(server.written), ElementsAreArray(sent));
    EXPECT_THAT(SentLines(server.written, "Subject: "),
                ElementsAre("Subject: [RAID GUI 1.0 Message] Disk trouble"));
    EXPECT_THAT(SentLines(server.written, "RCPT to:"),
                ElementsAre("RCPT to:<ops@example.com>", "RCPT to:<oncall@example.com>"));
    EXPECT_THAT(SentLines(server.written, "Date: "),
                ElementsAre("Date: Sun, 13 Dec 2026 03:07:09 +0100"));
    EXPECT_THAT(server.written, HasSubstr("\r\n.\r\nQuit\r\n"));
    EXPECT_EQ(server.unread_lines(), 0u);

    EXPECT_THAT(messages_.Panel(kRequestPanel), ElementsAre("Email=3", "Connect"));
    EXPECT_THAT(messages_.Panel(kProgressPanel),
                ElementsAre("Mail is Sending...", "Send mail Success!"));
    EXPECT_THAT(messages_.shown, IsEmpty());
    EXPECT_THAT(reports_, IsEmpty());
    EXPECT_EQ(dispatch_.link_state(), LinkState::kDown);  // disconnected again
    EXPECT_FALSE(dispatch_.SendInProgress());
    ExpectEveryConnectionClosed();
}

TEST_F(MailDispatchTest, KindWithoutSubjectFileGetsTheBareSubjectPrefix) {
    SaveAndLoad();
    ASSERT_FALSE(fs::exists(folder_ / "EmailSubject Device Removed.txt"));
    pending_.kind = MailEventKind::kDeviceRemoved;
    Serve(Accepting(2));

    dispatch_.DispatchMail(kSendPending);

    EXPECT_THAT(dispatch_.outgoing().subject, ElementsAre("[RAID GUI 1.0 Message] "));
    std::vector<std::string> body = kEventText;
    body.insert(body.end(), kSystemInfo.begin(), kSystemInfo.end());
    EXPECT_THAT(dispatch_.outgoing().body, ElementsAreArray(body));
    EXPECT_EQ(connections_, 1u);
}

// A notification that finds no settings or no recipient is dropped: quietly when mail was
// never set up, with one line saying why when it was.
TEST_F(MailDispatchTest, NotificationWithoutSettingsOrRecipientsIsDropped) {
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "no recipients" : "settings not loaded");
        if (load) {
            MailPageFields fields = Fields();
            fields.addresses.clear();
            SaveAndLoad(fields);
        }

        dispatch_.DispatchMail(kSendPending);
        dispatch_.Tick();

        EXPECT_EQ(connections_, 0u);
        EXPECT_EQ(dispatch_.retries_pending(), 0u);
        if (load) {
            EXPECT_THAT(reports_, ElementsAre("a notification was not mailed: no recipient is set "
                                              "(raidctl mail recipients add ADDRESS)"));
        } else {
            EXPECT_THAT(reports_, IsEmpty());
        }
        EXPECT_THAT(messages_.shown, IsEmpty());
    }
}

// Damaged settings: said once, in a box and a line, and every notification dropped says so.
TEST_F(MailDispatchTest, SettingsThatDoNotLoadAreToldAndNoMailIsSent) {
    Save(Fields());
    key_.values.erase("ToAddrCount");
    ASSERT_TRUE(PrepareSettingsStore(dispatch_.state(), store_, folder_.string()).ok);

    dispatch_.DispatchMail(kReloadSettings | kSendPending);

    EXPECT_EQ(connections_, 0u);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_THAT(messages_.shown[0].text, HasSubstr("mail settings not loaded: "));
    EXPECT_THAT(messages_.shown[0].text, HasSubstr("ToAddrCount"));
    EXPECT_THAT(reports_, ElementsAre(messages_.shown[0].text,
                                      "a notification was not mailed: the mail settings could "
                                      "not be loaded"));
}

// Without recipients a notification is dropped; the test mail goes to the sender alone whatever
// the list holds.
TEST_F(MailDispatchTest, TestMailGoesToTheSenderOnlyAndNeedsNoRecipients) {
    for (const AddressList& addresses :
         {AddressList{}, AddressList{"ops@example.com", "oncall@example.com"}}) {
        SCOPED_TRACE(addresses.size());
        MailPageFields fields = Fields();
        fields.addresses = addresses;
        SaveAndLoad(fields);
        messages_.shown.clear();
        const std::size_t before = connections_;

        if (addresses.empty()) {
            dispatch_.DispatchMail(kSendPending);
            EXPECT_EQ(connections_, before) << "a notification without recipients was sent";
            reports_.clear();  // it said why
        }
        ScriptedMailPeer& server = Serve(Accepting(1));
        const MailOutcome outcome = dispatch_.SendTestMail();

        EXPECT_TRUE(outcome.sent) << outcome.cause;
        EXPECT_THAT(SentLines(server.written, "RCPT to:"),
                    ElementsAre("RCPT to:<rack4@example.com>"));
        EXPECT_THAT(SentLines(server.written, "Subject: "),
                    ElementsAre("Subject: [RAID GUI 1.0 Message] Mail Test"));
        EXPECT_THAT(dispatch_.outgoing().subject, ElementsAre("[RAID GUI 1.0 Message] Mail Test "));
        std::vector<std::string> body = {"[RAID GUI 1.0] E-Mail test!"};
        body.insert(body.end(), kSystemInfoSent.begin(), kSystemInfoSent.end());
        EXPECT_THAT(SentBody(server.written), ElementsAreArray(body));
        EXPECT_THAT(messages_.shown, ElementsAre(Shown{"Send mail Success!", "E-Mail Message"}));
    }
    EXPECT_THAT(reports_, IsEmpty());
    ExpectEveryConnectionClosed();
}

TEST_F(MailDispatchTest, TestMailIsRefusedWithUnsavedEditsOrWithoutSettings) {
    const struct {
        bool load;
        EditedFields edited;
        std::string text;
    } cases[] = {
        {true, kEditedHost,
         "E-Mail setting was changed, please click \"OK\" or \"Ignore\" button "
         "first!"},
        {false, 0, "E-Mail setting isn't ready!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        messages_.shown.clear();
        if (c.load) {
            SaveAndLoad();
        }
        dispatch_.state().edited_fields = c.edited;

        const MailOutcome outcome = dispatch_.SendTestMail();

        EXPECT_FALSE(outcome.sent);
        EXPECT_THAT(messages_.shown, ElementsAre(Shown{c.text, "E-Mail Message"}));
        EXPECT_EQ(connections_, 0u);
        dispatch_.state() = MailState();
    }
}

TEST_F(MailDispatchTest, PortThatIsNoNumberFailsClearlyWithoutConnecting) {
    SaveAndLoad();
    dispatch_.state().settings[kSettingPort] = "abc";

    const MailOutcome outcome = dispatch_.SendTestMail();
    EXPECT_FALSE(outcome.sent);
    EXPECT_THAT(outcome.cause, HasSubstr("port \"abc\" is not a number"));
    EXPECT_THAT(messages_.shown, ElementsAre(Shown{outcome.cause, "Error"}));
    EXPECT_THAT(messages_.Panel(kErrorPanel), ElementsAre(outcome.cause));

    dispatch_.DispatchMail(kSendPending);
    EXPECT_THAT(reports_, ElementsAre("mail to ops@example.com, oncall@example.com failed: " +
                                      outcome.cause + "; next try in 1 min"));
    EXPECT_EQ(connections_, 0u);
    EXPECT_EQ(dispatch_.link_state(), LinkState::kDown);
}

// The time-out and TLS settings reach the connection.
TEST_F(MailDispatchTest, TimeOutAndTlsSettingsAreApplied) {
    const struct {
        std::string time_out;
        std::string tls;
        int seconds;
        bool implicit_tls;
    } cases[] = {
        {"0", "none", 30, false},
        {"", "starttls", 30, false},
        {"7", "tls", 7, true},
        {"45", "", 45, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time_out + "/" + c.tls);
        MailPageFields fields = Fields();
        fields.time_out = c.time_out;
        fields.tls = c.tls;
        fields.port = "587";
        SaveAndLoad(fields);
        ScriptedMailPeer& server = Serve(kRefusing);

        EXPECT_FALSE(dispatch_.SendTestMail().sent);

        EXPECT_EQ(server.opens(), 1);
        EXPECT_EQ(server.endpoint().time_limit.count(), c.seconds);
        EXPECT_EQ(server.endpoint().implicit_tls, c.implicit_tls);
    }
    ExpectEveryConnectionClosed();
}

TEST_F(MailDispatchTest, FailedNotificationIsTriedAfterOneFiveAndFifteenMinutesThenGivenUp) {
    SaveAndLoad();
    Serve(kRefusing);
    dispatch_.DispatchMail(kSendPending);
    const std::string failed =
        "mail to ops@example.com, oncall@example.com failed: mail.example.com:25 refused the "
        "connection: 421 busy, try later";
    ASSERT_THAT(reports_, ElementsAre(failed + "; next try in 1 min"));
    ASSERT_THAT(messages_.shown,
                ElementsAre(Shown{"mail.example.com:25 refused the connection: 421 busy, try "
                                  "later",
                                  "Error"}));

    // A newer notification goes out on its own; the one being retried stays as it was.
    pending_.event_text = {"Device was removed."};
    ScriptedMailPeer& newer = Serve(Accepting(2));
    dispatch_.DispatchMail(kSendPending);
    EXPECT_EQ(SentBody(newer.written).front(), "Device was removed.");

    std::vector<ScriptedMailPeer*> retries = {&Serve(kRefusing), &Serve(kRefusing),
                                              &Serve(kRefusing)};
    const std::uint64_t waits[] = {1, 5, 15};
    for (std::size_t i = 0; i < retries.size(); ++i) {
        clock_.Advance(waits[i] * kMinute - 1000);
        dispatch_.Tick();
        EXPECT_EQ(retries[i]->opens(), 0) << "try " << i + 2 << " came early";
        clock_.Advance(1000);
        dispatch_.Tick();
        EXPECT_EQ(retries[i]->opens(), 1) << "try " << i + 2 << " did not come";
    }
    EXPECT_THAT(reports_,
                ElementsAre(failed + "; next try in 1 min", failed + "; next try in 5 min",
                            failed + "; next try in 15 min", failed + "; given up"));
    EXPECT_EQ(messages_.shown.size(), 1u) << "the error box came again for a retry";
    EXPECT_EQ(dispatch_.retries_pending(), 0u);
    EXPECT_EQ(dispatch_.outgoing().body.front(), "Hard Disk Drive fail.");

    clock_.Advance(60 * kMinute);
    dispatch_.Tick();
    EXPECT_EQ(connections_, 5u);
    ExpectEveryConnectionClosed();
}

TEST_F(MailDispatchTest, RetryThatSucceedsEndsTheSchedule) {
    SaveAndLoad();
    Serve(kRefusing);
    dispatch_.DispatchMail(kSendPending);
    ScriptedMailPeer& second = Serve(Accepting(2));

    clock_.Advance(kMinute);
    dispatch_.Tick();

    EXPECT_EQ(SentBody(second.written).front(), "Hard Disk Drive fail.");
    EXPECT_EQ(dispatch_.retries_pending(), 0u);
    clock_.Advance(60 * kMinute);
    dispatch_.Tick();
    EXPECT_EQ(connections_, 2u);
    EXPECT_EQ(reports_.size(), 1u);
    ExpectEveryConnectionClosed();
}

// A refusal for good is not tried again; one recipient refused does not hold the mail back from
// the other, and the refusal is reported.
TEST_F(MailDispatchTest, PermanentRefusalIsNotRetriedAndOneRefusedRecipientSpareTheOther) {
    SaveAndLoad();
    Serve(kRefusingForGood);
    dispatch_.DispatchMail(kSendPending);
    EXPECT_EQ(dispatch_.retries_pending(), 0u);
    EXPECT_THAT(reports_, ElementsAre(HasSubstr("554 no service here; not tried again")));

    reports_.clear();
    ScriptedMailPeer& server =
        Serve({"220 mail.example.com ESMTP", "250 mail.example.com", "250 reset", "250 sender ok",
               "550 5.1.1 no such user", "250 recipient ok", "354 go ahead", "250 queued"});
    dispatch_.DispatchMail(kSendPending);
    EXPECT_THAT(server.written, HasSubstr("\r\n.\r\nQuit\r\n"));
    EXPECT_EQ(dispatch_.retries_pending(), 0u);
    EXPECT_THAT(reports_, ElementsAre("the mail went out, but the mail server refused "
                                      "ops@example.com: 550 5.1.1 no such user"));

    reports_.clear();
    Serve({"220 mail.example.com ESMTP", "250 mail.example.com", "250 reset", "250 sender ok",
           "550 5.1.1 no such user", "450 4.2.1 mailbox busy"});
    dispatch_.DispatchMail(kSendPending);
    EXPECT_EQ(dispatch_.retries_pending(), 1u) << "a recipient refused for now is worth a retry";
    ExpectEveryConnectionClosed();
}

}  // namespace
}  // namespace raid::mail
