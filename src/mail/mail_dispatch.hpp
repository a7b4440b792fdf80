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
    std::vector<std::string> system_info;  // SystemInfoBlock
    std::string program_title;
    std::function<std::unique_ptr<platform::MailConnection>()> make_connection;
    platform::Clock& clock;
    const platform::WallClock& wall_clock;  // the "Date" of each message
    platform::UserMessages& messages;
    // One line for each problem with the settings (the monitor prints it on stderr).
    std::function<void(const std::string&)> report;
    // Called about every 100 ms while an exchange waits for the server (the desktop console
    // lets its window draw); may be empty.
    std::function<void()> while_waiting = {};
};

// The settings a mail is sent with, from the loaded mail settings; raises SmtpError when a
// value cannot be used (a port that is not a number, an unknown TLS mode).
SmtpSettings SmtpSettingsFrom(const MailState& state);

// Keeps the mail settings the E-mail page edits and sends its test mail, over a connection of
// its own, on the owner's thread; every wait is bounded. Alerts go out through the mail alert
// channel, on a worker of their own.
class MailDispatch {
  public:
    explicit MailDispatch(MailDispatchParts parts);

    // Serves the MailRequest bits given: kReloadSettings loads the settings. The caller clears
    // the bits it handed in.
    void DispatchMail(std::uint8_t request_bits);
    // Sends the test mail to the sender's own address; says why not when it was not sent.
    MailOutcome SendTestMail();

    // The settings as last loaded; the E-mail page edits them.
    MailState& state() { return state_; }
    const MailState& state() const { return state_; }
    LinkState link_state() const { return link_state_; }
    bool SendInProgress() const { return send_in_progress_; }
    // The message last handed to the exchange (OutgoingSubject, OutgoingBody, TestMail).
    const OutgoingMail& outgoing() const { return outgoing_; }

  private:
    // Connect, send, disconnect; failures end up in the outcome, never thrown.
    MailOutcome SendMail(const OutgoingMail& mail);
    void Exchange(const OutgoingMail& mail, MailOutcome& outcome);
    // Reports the recipients the server refused; raises SmtpError when it refused them all.
    void Refusals(const SendReport& report) const;
    MailMessage Fill(const OutgoingMail& mail) const;
    void Report(const std::string& line) const;

    MailDispatchParts parts_;
    MailState state_;
    OutgoingMail outgoing_;
    LinkState link_state_ = LinkState::kIdle;
    bool send_in_progress_ = false;
};

}  // namespace raid::mail
