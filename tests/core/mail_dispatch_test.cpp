/*
 * Tests mail alerts sent through MailAlertChannel and test mails sent through MailDispatch, both
 * over PeerConnection to scripted SMTP peers. Settings are saved into an in-memory store the way
 * the E-mail page saves them. The dispatcher reads them back on kReloadSettings; the channel reads
 * them on every delivery. Each test queues a server's replies with Serve before the connection is
 * taken, and NextConnection hands out the queued peers in order. Assertions look at the bytes each
 * peer received, the recorded message boxes and panels, and whether every opened connection was
 * closed.
 */
#include "mail/mail_dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_alert_channel.hpp"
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

// Shows up in every subject prefix, "[RAID GUI 1.0 Message]", and in the test mail's first body
// line.
constexpr char kTitle[] = "RAID GUI 1.0";
const std::vector<std::string> kSystemInfo = {"\n=====", "\nMotherBoard: Board X",
                                              "\nSystem Name: rack4", "\nIP Address: 192.0.2.4",
                                              "\n====="};
// The same lines as the mail carries them: each "\n" a line break of its own.
const std::vector<std::string> kSystemInfoSent = {
    "", "=====", "", "MotherBoard: Board X", "", "System Name: rack4", "", "IP Address: 192.0.2.4",
    "", "====="};
// The alert's own lines; a notification body starts with them.
const std::vector<std::string> kEventText = {"Hard Disk Drive fail.", "Device1: HDD2 failed"};

// A connection that hands everything to a peer the test keeps.
class PeerConnection final : public platform::MailConnection {
  public:
    // Holds a reference only; the peer is owned by the fixture's peers_ and outlives the
    // connection.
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
    // Replies in command order: greeting, hello, reset, sender, one per recipient, then the data
    // go-ahead and the final acceptance. Accepting(2) gives 8 lines.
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
    // Finds the "Data" command, skips the headers up to the first blank line, and stops at the
    // "\r\n.\r\n" terminator.
    const auto data = written.find("Data\r\n");
    const auto begin = written.find("\r\n\r\n", data) + 4;
    const auto end = written.find("\r\n.\r\n", begin);
    std::vector<std::string> lines;
    // The bound end + 2 takes in the last line before the dot. For "x\r\ny\r\n.\r\n", end is 4, so
    // the loop reads "x" at 0 and "y" at 3, then stops at 6.
    for (std::size_t at = begin; at < end + 2;) {
        const auto stop = written.find("\r\n", at);
        lines.push_back(written.substr(at, stop - at));
        at = stop + 2;
    }
    return lines;
}

std::vector<std::string> SentLines(const std::string& written, std::string_view prefix) {
    std::vector<std::string> found;
    // Collects text from each match of prefix up to the next CRLF, then resumes the search at that
    // line break.
    for (std::size_t at = 0; (at = written.find(prefix, at)) != std::string::npos;) {
        const auto stop = written.find("\r\n", at);
        found.push_back(written.substr(at, stop - at));
        at = stop;
    }
    return found;
}

// No sign-in, no TLS, time-out "0" and two recipients. Only texts[0] has a subject and contents.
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
    // The folder name carries the process id and the test name. store_ is built over key_, so
    // tests can edit key_.values directly to change what the store holds.
    MailDispatchTest()
        : folder_(fs::temp_directory_path() /
                  ("mail-dispatch-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          store_(key_),
          dispatch_({store_, kSystemInfo, kTitle, [this] { return NextConnection(); }, clock_,
                     wall_clock_, messages_,
                     [this](const std::string& line) { reports_.push_back(line); }}),
          channel_({[this] { return StoredSettings(); }, kSystemInfo, kTitle,
                    [this] { return NextConnection(); }, wall_clock_}) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~MailDispatchTest() override { fs::remove_all(folder_); }

    // Saves the settings as the E-mail page would; the dispatcher loads them on request.
    void Save(const MailPageFields& fields) {
        // The page's own prepare/load/save steps run on a second store over the same key_, so
        // store_ then holds what they wrote.
        MailState state;
        testing::MemorySettingsStore store(key_);
        const StoreOutcome prepared = PrepareSettingsStore(state, store, folder_.string());
        ASSERT_TRUE(prepared.ok);
        if (prepared.reload_wanted) {
            ASSERT_TRUE(LoadMailSettings(state, store).ok);
        }
        // Every field is marked edited, so SaveMailSettings writes all of them.
        state.edited_fields = 0xFF;  // every field written, as on a new store
        const StoreOutcome saved = SaveMailSettings(state, fields, store);
        ASSERT_TRUE(saved.ok) << saved.error;
    }
    void SaveAndLoad(const MailPageFields& fields = Fields()) {
        Save(fields);
        // kReloadSettings makes the dispatcher load the saved settings into its state.
        dispatch_.DispatchMail(kReloadSettings);
        ASSERT_TRUE(dispatch_.state().settings_loaded);
    }
    // The settings as the store holds them now, as the mail channel reads them.
    std::shared_ptr<const MailState> StoredSettings() {
        // A fresh state on every call, so each delivery sees the store as it is now. A missing key
        // leaves nothing loaded. LoadMailSettings' result is ignored here; a failed load shows up
        // in the delivery outcome instead.
        auto state = std::make_shared<MailState>();
        state->settings_key_exists = store_.KeyExists();
        if (state->settings_key_exists) {
            LoadMailSettings(*state, store_);
        }
        return state;
    }
    static events::Delivery Notification(MailEventKind kind = MailEventKind::kHddFail,
                                         events::AlertCause cause = events::AlertCause::kEvent) {
        events::Delivery delivery;
        delivery.alert.facts.kind = kind;
        delivery.alert.facts.cause = cause;
        // The reminder opening quotes this time.
        delivery.alert.facts.since = "2026/12/12 03:07:09";
        delivery.alert.event_text = kEventText;
        return delivery;
    }
    // The next connection meets a server that says `lines`.
    ScriptedMailPeer& Serve(std::vector<std::string> lines) {
        // unique_ptr keeps each peer at a fixed address, so the references Serve returns survive
        // the vector growing.
        peers_.push_back(std::make_unique<ScriptedMailPeer>(std::move(lines)));
        return *peers_.back();
    }
    std::unique_ptr<platform::MailConnection> NextConnection() {
        // When no server is queued, a peer with no replies at all is made.
        if (connections_ == peers_.size()) {
            Serve({});  // a silent server
        }
        return std::make_unique<PeerConnection>(*peers_[connections_++]);
    }
    void ExpectEveryConnectionClosed() const {
        for (const auto& peer : peers_) {
            // Every open of a peer must be matched by a close.
            EXPECT_EQ(peer->opens(), peer->closes());
        }
    }

    fs::path folder_;
    testing::MemorySettingsStore::Key key_;
    testing::MemorySettingsStore store_;
    platform::VirtualClock clock_;
    platform::FixedWallClock wall_clock_{{2026, 12, 13, 3, 7, 9}, 60};
    RecordingMessages messages_;
    std::vector<std::string> reports_;
    std::vector<std::unique_ptr<ScriptedMailPeer>> peers_;
    std::size_t connections_ = 0;
    // dispatch_ and channel_ are declared after every member they refer to, so those members are
    // built first.
    MailDispatch dispatch_;
    MailAlertChannel channel_;
    // Never set by these tests; Deliver only receives it.
    std::atomic<bool> stop_{false};
};

// The body is the event text, then the system information, then the user's contents. The subject
// is the prefix plus the user's subject, with one RCPT per recipient in list order and Quit after
// the final dot. unread_lines() being 0 shows every scripted reply was consumed.
TEST_F(MailDispatchTest, NotificationIsComposerLinesThenSystemInformationThenTheUsersContents) {
    Save(Fields());
    ScriptedMailPeer& server = Serve(Accepting(2));
    events::Delivery notification = Notification();

    const events::DeliveryOutcome outcome = channel_.Deliver(notification, stop_);

    EXPECT_EQ(outcome.result, events::DeliveryResult::kDelivered) << outcome.problem;
    std::vector<std::string> sent = kEventText;
    sent.insert(sent.end(), kSystemInfoSent.begin(), kSystemInfoSent.end());
    sent.insert(sent.end(), {"Call the night desk.", "Shelf 2"});
    EXPECT_THAT(SentBody(server.written), ElementsAreArray(sent));
    EXPECT_THAT(SentLines(server.written, "Subject: "),
                ElementsAre("Subject: [RAID GUI 1.0 Message] Disk trouble"));
    EXPECT_THAT(SentLines(server.written, "RCPT to:"),
                ElementsAre("RCPT to:<ops@example.com>", "RCPT to:<oncall@example.com>"));
    EXPECT_THAT(SentLines(server.written, "Date: "),
                ElementsAre("Date: Sun, 13 Dec 2026 03:07:09 +0100"));
    EXPECT_THAT(server.written, HasSubstr("\r\n.\r\nQuit\r\n"));
    EXPECT_EQ(server.unread_lines(), 0u);
    // Alerts go out on their own worker: the window's boxes and panels are not theirs.
    EXPECT_THAT(messages_.shown, IsEmpty());
    EXPECT_THAT(messages_.Panel(kProgressPanel), IsEmpty());
    ExpectEveryConnectionClosed();
}

// The subject and first lines follow the alert: a kind without a subject file gets the bare
// prefix, a reminder says so and since when, a kind the user suppressed sends nothing.
TEST_F(MailDispatchTest, SubjectAndOpeningFollowTheAlert) {
    MailPageFields fields = Fields();
    fields.dont_send[1] = true;  // Device Removed
    Save(fields);
    // Assumes no subject file exists for Over Heat, so that kind gets only the bare prefix.
    ASSERT_FALSE(fs::exists(folder_ / "EmailSubject Over Heat.txt"));
    const struct {
        MailEventKind kind;
        events::AlertCause cause;
        std::string subject;  // as sent, trailing blanks cut; empty: nothing is sent
        std::string first_line;
    } cases[] = {
        {MailEventKind::kOverHeat, events::AlertCause::kEvent, "[RAID GUI 1.0 Message]",
         kEventText.front()},
        {MailEventKind::kHddFail, events::AlertCause::kReminder,
         "[RAID GUI 1.0 Message] Reminder: Disk trouble",
         "Reminder: this has lasted since 2026/12/12 03:07:09 and is not over."},
        {MailEventKind::kDeviceRemoved, events::AlertCause::kEvent, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        // Used to prove that a suppressed kind opens no connection.
        const std::size_t before = connections_;
        ScriptedMailPeer& server = Serve(Accepting(2));
        events::Delivery notification = Notification(c.kind, c.cause);

        EXPECT_EQ(channel_.Deliver(notification, stop_).result, events::DeliveryResult::kDelivered);

        if (c.subject.empty()) {
            EXPECT_EQ(connections_, before) << "a suppressed kind was mailed";
            // The unused peer is dropped; connections_ did not advance, so otherwise it would be
            // handed to the next case in place of that case's server.
            peers_.pop_back();
            continue;
        }
        EXPECT_THAT(SentLines(server.written, "Subject: "), ElementsAre("Subject: " + c.subject));
        // An event mail opens with the event text; a reminder opens with a sentence quoting the
        // since time.
        EXPECT_EQ(SentBody(server.written).front(), c.first_line);
    }
}

// Mail that was never set up sends nothing and says nothing; settings without a recipient give
// the alert up, saying how to add one.
TEST_F(MailDispatchTest, NotificationWithoutSettingsOrRecipientsIsNotSent) {
    events::Delivery notification = Notification();
    // Before any Save the settings key does not exist. The delivery counts as delivered and
    // nothing connects.
    EXPECT_EQ(channel_.Deliver(notification, stop_).result, events::DeliveryResult::kDelivered);

    MailPageFields fields = Fields();
    fields.addresses.clear();
    Save(fields);
    const events::DeliveryOutcome outcome = channel_.Deliver(notification, stop_);
    EXPECT_EQ(outcome.result, events::DeliveryResult::kGivenUp);
    // The problem text names the command for adding a recipient.
    EXPECT_EQ(outcome.problem, "no recipient is set (raidctl mail recipients add ADDRESS)");
    EXPECT_EQ(connections_, 0u);
}

// A failed try keeps its recipients for the next, which goes to them even when the settings
// name others by then; settings that no longer load are a reason to try again.
TEST_F(MailDispatchTest, FailedNotificationKeepsItsRecipientsForTheNextTry) {
    Save(Fields());
    Serve(kRefusing);
    events::Delivery notification = Notification();

    const events::DeliveryOutcome failed = channel_.Deliver(notification, stop_);
    EXPECT_EQ(failed.result, events::DeliveryResult::kRetry);
    // The problem lists the pending recipients, then host:port and the server's refusal line.
    EXPECT_EQ(failed.problem,
              "to ops@example.com, oncall@example.com: mail.example.com:25 refused the "
              "connection: 421 busy, try later");
    // The failed try leaves both recipients pending.
    EXPECT_THAT(notification.pending, ElementsAre("ops@example.com", "oncall@example.com"));

    MailPageFields fields = Fields();
    fields.addresses = {"someone-else@example.com"};
    Save(fields);
    // With pending still holding the first try's recipients, the retry mails them rather than the
    // newly saved address.
    notification.failures = 1;
    ScriptedMailPeer& second = Serve(Accepting(2));
    EXPECT_EQ(channel_.Deliver(notification, stop_).result, events::DeliveryResult::kDelivered);
    EXPECT_THAT(SentLines(second.written, "RCPT to:"),
                ElementsAre("RCPT to:<ops@example.com>", "RCPT to:<oncall@example.com>"));
    EXPECT_THAT(notification.pending, IsEmpty());

    // Removing this stored value stops the settings from loading. With pending cleared, that
    // yields kRetry rather than giving up.
    key_.values.erase("ToAddrCount");
    notification.pending.clear();
    const events::DeliveryOutcome unloaded = channel_.Deliver(notification, stop_);
    EXPECT_EQ(unloaded.result, events::DeliveryResult::kRetry);
    EXPECT_THAT(unloaded.problem, HasSubstr("could not be loaded"));
    ExpectEveryConnectionClosed();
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
        // Clears earlier boxes, including those from SaveAndLoad, so only this send's box is
        // checked.
        messages_.shown.clear();
        const std::size_t before = connections_;

        if (addresses.empty()) {
            events::Delivery notification = Notification();
            EXPECT_EQ(channel_.Deliver(notification, stop_).result,
                      events::DeliveryResult::kGivenUp);
            EXPECT_EQ(connections_, before) << "a notification without recipients was sent";
        }
        ScriptedMailPeer& server = Serve(Accepting(1));
        const MailOutcome outcome = dispatch_.SendTestMail();

        EXPECT_TRUE(outcome.sent) << outcome.cause;
        EXPECT_THAT(SentLines(server.written, "RCPT to:"),
                    ElementsAre("RCPT to:<rack4@example.com>"));
        EXPECT_THAT(SentLines(server.written, "Subject: "),
                    ElementsAre("Subject: [RAID GUI 1.0 Message] Mail Test"));
        // The dispatcher keeps the subject with a trailing blank; the sent header has it cut.
        EXPECT_THAT(dispatch_.outgoing().subject, ElementsAre("[RAID GUI 1.0 Message] Mail Test "));
        std::vector<std::string> body = {"[RAID GUI 1.0] E-Mail test!"};
        body.insert(body.end(), kSystemInfoSent.begin(), kSystemInfoSent.end());
        EXPECT_THAT(SentBody(server.written), ElementsAreArray(body));
        EXPECT_THAT(messages_.shown, ElementsAre(Shown{"Send mail Success!", "E-Mail Message"}));
    }
    // A successful test mail sends nothing to the report sink.
    EXPECT_THAT(reports_, IsEmpty());
    ExpectEveryConnectionClosed();
}

// An edited host after loading stands for unsaved page edits; not loading at all stands for
// missing settings. Neither case may connect.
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
        // Resets the state so the next case starts with nothing loaded and no edits.
        dispatch_.state() = MailState();
    }
}

TEST_F(MailDispatchTest, PortThatIsNoNumberFailsClearlyWithoutConnecting) {
    SaveAndLoad();
    // Changes only the dispatcher's loaded copy; the store is not touched.
    dispatch_.state().settings[kSettingPort] = "abc";

    const MailOutcome outcome = dispatch_.SendTestMail();
    EXPECT_FALSE(outcome.sent);
    EXPECT_THAT(outcome.cause, HasSubstr("port \"abc\" is not a number"));
    EXPECT_THAT(messages_.shown, ElementsAre(Shown{outcome.cause, "Error"}));
    // The cause appears both in a box titled "Error" and in the error panel.
    EXPECT_THAT(messages_.Panel(kErrorPanel), ElementsAre(outcome.cause));

    // A notification fails the same way, and is to be tried again once the port is mended.
    key_.values[std::string(setting::kPort)] = std::string("abc");
    events::Delivery notification = Notification();
    const events::DeliveryOutcome failed = channel_.Deliver(notification, stop_);
    EXPECT_EQ(failed.result, events::DeliveryResult::kRetry);
    EXPECT_EQ(failed.problem, "to ops@example.com, oncall@example.com: " + outcome.cause);
    EXPECT_EQ(connections_, 0u);
    // After these failures the dispatcher reports its link as down.
    EXPECT_EQ(dispatch_.link_state(), LinkState::kDown);
}

// The time-out and TLS settings reach the connection.
TEST_F(MailDispatchTest, TimeOutAndTlsSettingsAreApplied) {
    // Time-outs of "0" and "" both give 30 seconds, while other values are taken as seconds. Only
    // "tls" sets implicit TLS; "starttls", "none" and "" do not.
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
        // A refusing server is enough: only the endpoint passed to Open is checked.
        ScriptedMailPeer& server = Serve(kRefusing);

        EXPECT_FALSE(dispatch_.SendTestMail().sent);

        EXPECT_EQ(server.opens(), 1);
        EXPECT_EQ(server.endpoint().time_limit.count(), c.seconds);
        EXPECT_EQ(server.endpoint().implicit_tls, c.implicit_tls);
    }
    ExpectEveryConnectionClosed();
}

// Each recipient has its own outcome: one refused for good is reported and dropped, one refused
// for now is kept for the next try, and the others get the mail; a refusal of the whole mail
// for good is given up at once.
TEST_F(MailDispatchTest, EachRecipientHasItsOwnOutcome) {
    MailPageFields fields = Fields();
    fields.addresses = {"gone@example.com", "busy@example.com", "ops@example.com"};
    Save(fields);
    // The recipients get 550 (for good), 450 (for now) and 250 in turn, then the data is accepted.
    ScriptedMailPeer& server =
        Serve({"220 mail.example.com ESMTP", "250 mail.example.com", "250 reset", "250 sender ok",
               "550 5.1.1 no such user", "450 4.2.1 mailbox busy", "250 recipient ok",
               "354 go ahead", "250 queued"});
    events::Delivery notification = Notification();

    const events::DeliveryOutcome outcome = channel_.Deliver(notification, stop_);

    // The pending busy recipient makes the result kRetry. The permanent refusal goes to notes, not
    // to problem, and is not kept in pending.
    EXPECT_EQ(outcome.result, events::DeliveryResult::kRetry);
    EXPECT_EQ(outcome.problem,
              "the mail server refused busy@example.com (450 4.2.1 mailbox busy) for now");
    EXPECT_THAT(outcome.notes, ElementsAre("the mail server refused gone@example.com: 550 5.1.1 "
                                           "no such user; it is not tried again"));
    EXPECT_THAT(notification.pending, ElementsAre("busy@example.com"));
    EXPECT_THAT(server.written, HasSubstr("\r\n.\r\nQuit\r\n")) << "the others got nothing";

    // A 554 greeting refuses the whole mail for good, so the delivery is given up without a retry.
    Serve(kRefusingForGood);
    events::Delivery refused = Notification();
    EXPECT_EQ(channel_.Deliver(refused, stop_).result, events::DeliveryResult::kGivenUp);
    ExpectEveryConnectionClosed();
}

}  // namespace
}  // namespace raid::mail
