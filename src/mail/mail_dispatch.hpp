#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_settings.hpp"
#include "mail/pending_notification.hpp"
#include "mail/send_report.hpp"
#include "mail/smtp_settings.hpp"
#include "platform/clock.hpp"
#include "platform/mail_connection.hpp"
#include "platform/settings_store.hpp"
#include "platform/user_messages.hpp"
#include "platform/wall_clock.hpp"

namespace raid::mail {

// LinkState: where the exchange with the mail server stands, as the client's events tell.
enum class LinkState : std::uint8_t {
    kIdle = 0,       // never connected
    kConnected = 1,  // the connection is open (the greeting not yet read)
    kDown = 2,       // connecting, or disconnected
    kWriting = 16,   // the message text is being written
    kWritten = 17,   // the message text was written
};

// The texts the dispatcher shows.
namespace dispatch_text {
inline constexpr std::string_view kCaption = "E-Mail Message";
inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kSuccess = "Send mail Success!";
inline constexpr std::string_view kSending = "Mail is Sending...";
inline constexpr std::string_view kConnect = "Connect";
inline constexpr std::string_view kRequestPrefix = "Email=";
inline constexpr std::string_view kSettingsChanged =
    "E-Mail setting was changed, please click \"OK\" or \"Ignore\" button first!";
inline constexpr std::string_view kNotReady = "E-Mail setting isn't ready!";
}  // namespace dispatch_text

// The status bar panels the dispatcher writes.
inline constexpr int kRequestPanel = 2;
inline constexpr int kProgressPanel = 3;
using platform::kErrorPanel;

// How the exchange waits for the connection and for the message to be written: this many
// passes, sleeping this long in each.
inline constexpr int kLinkPasses = 20;
inline constexpr std::uint32_t kLinkPassSleepMs = 500;

// When a notification that could not be sent is tried again, counted from the failure before;
// after the last, it is given up.
inline constexpr std::array<std::uint32_t, 3> kRetryDelaysMinutes = {1, 5, 15};
// Notifications kept for another try at most; a further failure gives up the oldest.
inline constexpr std::size_t kMaxRetriedMails = 8;

// A message as the dispatcher sends it: subject (its first line, if any) and body lines.
struct OutgoingMail {
    std::vector<std::string> subject;  // OutgoingSubject
    std::vector<std::string> body;     // OutgoingBody
    bool test = false;                 // TestMail: to the sender's own address only
};

// How a send ended: sent, or why not (the text shown to the user) and whether the server
// refused it for good, so that trying again cannot help.
struct MailOutcome {
    bool sent = false;
    std::string cause;
    bool permanent = false;
};

// Everything the dispatcher works with, handed in by the composition root.
struct MailDispatchParts {
    platform::SettingsStore& store;
    const PendingNotification& pending;
    std::vector<std::string> system_info;  // SystemInfoBlock
    std::string program_title;
    std::function<std::unique_ptr<platform::MailConnection>()> make_connection;
    platform::Clock& clock;
    const platform::WallClock& wall_clock;  // the "Date" of each message
    platform::UserMessages& messages;
    // One line for each failed notification (the monitor prints it on stderr).
    std::function<void(const std::string&)> report;
    // Called about every 100 ms while an exchange waits for the server (the desktop console
    // lets its window draw); may be empty.
    std::function<void()> while_waiting = {};
};

// The settings a mail is sent with, from the loaded mail settings; raises SmtpError when a
// value cannot be used (a port that is not a number, an unknown TLS mode).
SmtpSettings SmtpSettingsFrom(const MailState& state);

// Turns pending notifications and the test mail into messages and sends each over a connection
// of its own. Runs on the owner's thread; every wait is bounded. A notification that fails for
// now is tried again after 1, 5 and 15 minutes (driven by Tick) and then given up; one the
// server refused for good is given up at once.
class MailDispatch {
  public:
    explicit MailDispatch(MailDispatchParts parts);

    // Serves the MailRequest bits given: kReloadSettings loads the settings, kSendPending sends
    // the pending notification, or drops it when the settings are not loaded or name no
    // recipient. The caller clears the bits it handed in.
    void DispatchMail(std::uint8_t request_bits);
    // Sends the test mail to the sender's own address; says why not when it was not sent.
    MailOutcome SendTestMail();
    // Tries again the notifications whose time has come. Called about once a second.
    void Tick();

    // The settings as last loaded; the E-mail page edits them.
    MailState& state() { return state_; }
    const MailState& state() const { return state_; }
    LinkState link_state() const { return link_state_; }
    bool SendInProgress() const { return send_in_progress_; }
    // The message last handed to the exchange (OutgoingSubject, OutgoingBody, TestMail).
    const OutgoingMail& outgoing() const { return outgoing_; }
    // Notifications waiting for another try.
    std::size_t retries_pending() const { return retries_.size(); }

  private:
    struct Retry {
        OutgoingMail mail;
        std::size_t failures = 0;
        std::uint64_t due_ms = 0;
    };

    // Connect, send, disconnect; failures end up in the outcome, never thrown.
    MailOutcome SendMail(const OutgoingMail& mail);
    void Exchange(const OutgoingMail& mail, MailOutcome& outcome);
    // Reports the recipients the server refused; raises SmtpError when it refused them all.
    void Refusals(const SendReport& report) const;
    MailMessage Fill(const OutgoingMail& mail) const;
    std::string Recipients(const OutgoingMail& mail) const;
    // A notification that went out or failed: schedules its next try or gives it up.
    void AfterNotification(Retry retry, const MailOutcome& outcome);
    void Report(const std::string& line) const;

    MailDispatchParts parts_;
    MailState state_;
    OutgoingMail outgoing_;
    LinkState link_state_ = LinkState::kIdle;
    bool send_in_progress_ = false;
    std::deque<Retry> retries_;
};

}  // namespace raid::mail
