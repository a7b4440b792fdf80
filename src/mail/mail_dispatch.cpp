/*
 * Converts the loaded mail settings into SMTP settings and runs the E-mail page's test send on the
 * caller's thread. DispatchMail reloads state_ from the store when asked. SendTestMail checks that
 * state_ is loaded and unedited, builds the test message and sends it through SendMail, which
 * flags the send as in progress around Exchange. Exchange converts the settings, then fills and
 * checks the message before connecting. It then polls link_state_, which the SmtpClient event
 * handlers update, in bounded sleeps: first for the connection, then for the text to be written.
 * Failures end as a MailOutcome shown in the status bar and a message box, not as exceptions.
 */
#include "mail/mail_dispatch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "mail/message_check.hpp"
#include "mail/smtp_client.hpp"
#include "mail/smtp_error.hpp"
#include "mail/smtp_reply.hpp"

namespace raid::mail {

namespace {

// The port is cast to std::uint16_t after this check, so this bound keeps the cast lossless.
constexpr std::uint32_t kMaxPort = 65535;
constexpr std::uint32_t kMaxTimeOutSeconds = 99;  // kMaxTimeOutChars digits

// The "TLS" setting's words and what they ask for; empty leaves the choice to the port and
// the sign-in.
struct TlsWord {
    std::string_view word;
    TlsMode mode;
};
// Matched by exact text against state.tls. The empty entry lets an unset TLS setting through as
// kDefault.
constexpr TlsWord kTlsWords[] = {
    {"", TlsMode::kDefault},
    {kTlsModes[0], TlsMode::kStartTls},
    {kTlsModes[1], TlsMode::kTls},
    {kTlsModes[2], TlsMode::kNone},
};

// Accepts only a whole unsigned decimal number up to max. "587" passes; "587x" fails because end
// stops short; "" and "-1" fail inside from_chars; "70000" with max 65535 fails the bound. number
// is written whenever digits parse, even if the result is then rejected.
bool ParseWhole(std::string_view text, std::uint32_t max, std::uint32_t& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           number <= max;
}

}  // namespace

SmtpSettings SmtpSettingsFrom(const MailState& state) {
    const MailSettings& values = state.settings;
    SmtpSettings settings;
    settings.host = values[kSettingHost];

    const std::string& port = values[kSettingPort];
    std::uint32_t port_number = 0;
    // Port 0 passes ParseWhole, so it is rejected separately, leaving the range 1 to 65535.
    if (!ParseWhole(port, kMaxPort, port_number) || port_number == 0) {
        throw SmtpError(fmt::format(
            "the mail server's port \"{}\" is not a number from 1 to {}; correct it in the mail "
            "settings",
            port, kMaxPort));
    }
    settings.port = static_cast<std::uint16_t>(port_number);

    const std::string& time_out = values[kSettingTimeOut];
    std::uint32_t seconds = 0;
    // An empty time-out is allowed and leaves seconds at 0. A value such as "100" fails the bound
    // of 99.
    if (!time_out.empty() && !ParseWhole(time_out, kMaxTimeOutSeconds, seconds)) {
        throw SmtpError(fmt::format(
            "the mail time-out \"{}\" is not a number of seconds from 0 to {}; correct it in "
            "the mail settings",
            time_out, kMaxTimeOutSeconds));
    }
    settings.time_limit_s = static_cast<int>(seconds);  // 0: the default

    const auto tls = std::find_if(std::begin(kTlsWords), std::end(kTlsWords),
                                  [&](const TlsWord& word) { return word.word == state.tls; });
    // An unknown word throws instead of falling back to a default, so a mistyped TLS setting stops
    // the send before any connection.
    if (tls == std::end(kTlsWords)) {
        throw SmtpError(fmt::format(
            "the mail setting TLS \"{}\" is none of starttls, tls or none; correct it in the mail "
            "settings",
            state.tls));
    }
    settings.tls = tls->mode;

    // Sign-in is on only for AuthState::kOn; the account and password are copied either way.
    settings.authenticate = state.auth_state == AuthState::kOn;
    settings.account = values[kSettingAccount];
    settings.password = values[kSettingPassword];
    return settings;
}

MailDispatch::MailDispatch(MailDispatchParts parts) : parts_(std::move(parts)) {}

void MailDispatch::DispatchMail(std::uint8_t request_bits) {
    // For example, request_bits 1 shows "Email=1" in the request panel.
    parts_.messages.SetStatusPanel(kRequestPanel, fmt::format("{}{}", dispatch_text::kRequestPrefix,
                                                              static_cast<unsigned>(request_bits)));
    if ((request_bits & kReloadSettings) != 0) {
        const StoreOutcome loaded = LoadMailSettings(state_, parts_.store);
        // A failed load is shown to the user and reported. Warnings are reported even after a
        // successful load.
        if (!loaded.ok) {
            const std::string why = fmt::format("mail settings not loaded: {}", loaded.error);
            parts_.messages.ShowMessage(why, dispatch_text::kErrorCaption,
                                        platform::MessageIcon::kError);
            Report(why);
        }
        for (const std::string& warning : loaded.warnings) {
            Report(warning);
        }
    }
}

MailOutcome MailDispatch::SendTestMail() {
    // The test is refused while the page holds edits that have not been confirmed or ignored
    // (edited_fields nonzero).
    if (state_.edited_fields != 0) {
        parts_.messages.ShowMessage(dispatch_text::kSettingsChanged, dispatch_text::kCaption,
                                    platform::MessageIcon::kWarning);
        return {false, std::string(dispatch_text::kSettingsChanged)};
    }
    if (!state_.settings_loaded) {
        parts_.messages.ShowMessage(dispatch_text::kNotReady, dispatch_text::kCaption,
                                    platform::MessageIcon::kWarning);
        return {false, std::string(dispatch_text::kNotReady)};
    }
    // A send already running is refused without a message box.
    if (send_in_progress_) {
        return {false, "another mail is being sent"};
    }
    OutgoingMail mail;
    mail.body = {fmt::format("[{}] E-Mail test!", parts_.program_title)};
    mail.body.insert(mail.body.end(), parts_.system_info.begin(), parts_.system_info.end());
    // Kept as a one-line subject; Fill uses only its first line.
    mail.subject = {fmt::format("[{} Message] Mail Test ", parts_.program_title)};
    mail.test = true;
    MailOutcome outcome = SendMail(mail);
    if (outcome.sent) {
        parts_.messages.ShowMessage(dispatch_text::kSuccess, dispatch_text::kCaption,
                                    platform::MessageIcon::kInformation);
    } else {
        parts_.messages.ShowMessage(outcome.cause, dispatch_text::kErrorCaption,
                                    platform::MessageIcon::kError);
    }
    return outcome;
}

MailOutcome MailDispatch::SendMail(const OutgoingMail& mail) {
    MailOutcome outcome;
    // outgoing_ keeps the last message handed over, readable through outgoing() after the send
    // ends.
    outgoing_ = mail;
    send_in_progress_ = true;
    Exchange(mail, outcome);
    send_in_progress_ = false;
    // On failure the progress panel is cleared and the cause goes to the error panel. Success
    // leaves the text Exchange wrote.
    if (!outcome.sent) {
        parts_.messages.SetStatusPanel(kProgressPanel, "");
        parts_.messages.SetStatusPanel(kErrorPanel, outcome.cause);
    }
    return outcome;
}

void MailDispatch::Exchange(const OutgoingMail& mail, MailOutcome& outcome) {
    auto& messages = parts_.messages;
    // The four handlers set link_state_ to kConnected, kDown, kWriting and kWritten. They capture
    // by reference, which works because the client using them lives only inside this call.
    const SmtpEvents events{
        [&] {
            link_state_ = LinkState::kConnected;
            messages.SetStatusPanel(kRequestPanel, dispatch_text::kConnect);
        },
        [&] { link_state_ = LinkState::kDown; },
        [&] {
            link_state_ = LinkState::kWriting;
            messages.SetStatusPanel(kProgressPanel, dispatch_text::kSending);
        },
        [&] { link_state_ = LinkState::kWritten; },
    };
    try {
        // Reset so a state left by an earlier exchange is not read as this one's.
        link_state_ = LinkState::kDown;
        // Everything that can be refused without the server is refused before connecting.
        SmtpSettings settings = SmtpSettingsFrom(state_);
        settings.mail_agent = parts_.program_title;  // "X-Mailer"
        settings.while_waiting = parts_.while_waiting;
        const MailMessage message = Fill(mail);
        CheckMessage(settings, message);

        // The connection outlives the client, whose end closes it on every path.
        const std::unique_ptr<platform::MailConnection> connection = parts_.make_connection();
        SmtpClient client(*connection, settings, events);
        client.Connect();
        bool handed_over = false;
        // Polls at most kLinkPasses times. With 20 passes of 500 ms, it waits up to 10 s for the
        // connect handler, then sends once. kIdle ends the wait early.
        for (int pass = 0; pass < kLinkPasses && !handed_over; ++pass) {
            if (link_state_ == LinkState::kDown) {
                parts_.clock.SleepMs(kLinkPassSleepMs);
            } else if (link_state_ == LinkState::kConnected) {
                Refusals(client.Send(message));
                handed_over = true;
            } else if (link_state_ == LinkState::kIdle) {
                break;
            }
        }
        if (!handed_over) {
            throw SmtpError(fmt::format("{}:{}: the connection did not open in {} s", settings.host,
                                        settings.port, kLinkPasses * kLinkPassSleepMs / 1000));
        }
        // Waits the same bound for the written handler. If Send already brought the state to
        // kWritten, this loop never sleeps.
        for (int pass = 0; pass < kLinkPasses && link_state_ != LinkState::kWritten; ++pass) {
            parts_.clock.SleepMs(kLinkPassSleepMs);
        }
        if (link_state_ != LinkState::kWritten) {
            throw SmtpError(fmt::format("{}:{}: the message was not written in {} s", settings.host,
                                        settings.port, kLinkPasses * kLinkPassSleepMs / 1000));
        }
        // Send returned: the server accepted the message.
        messages.SetStatusPanel(kProgressPanel, dispatch_text::kSuccess);
        // sent is set only after Disconnect returns, so a throwing disconnect reports the send as
        // failed.
        client.Disconnect();
        outcome.sent = true;
    } catch (const SmtpError& error) {
        outcome.cause = error.what();
        // Only a server's refusal for good ends the tries: settings that cannot be used may be
        // corrected before the next one.
        outcome.permanent = error.permanent() && !error.reply_line().empty();
    } catch (const std::exception& error) {
        // Any other exception leaves permanent at false, so it counts as worth another try.
        outcome.cause = error.what();
    }
}

// Joins every refused recipient as "address: reply" with "; ", e.g. "a@x: 550 no such user; b@y:
// 451 busy". It also keeps the first refused recipient's reply line for the error it may throw.
void MailDispatch::Refusals(const SendReport& report) const {
    std::string refused;
    std::string first_reply;
    bool all_permanent = true;
    for (const RecipientResult& recipient : report.recipients) {
        if (recipient.status != RecipientStatus::kAccepted) {
            if (first_reply.empty()) {
                first_reply = recipient.reply_line;
            }
            refused += fmt::format("{}{}: {}", refused.empty() ? "" : "; ", recipient.address,
                                   Printable(recipient.reply_line));
            // Stays true only if every refused recipient was refused for good. One temporary
            // refusal makes the whole failure temporary.
            all_permanent =
                all_permanent && recipient.status == RecipientStatus::kRefusedPermanently;
        }
    }
    // The throw reaches Exchange's catch, which turns it into the outcome.
    if (!report.AnyAccepted()) {
        throw SmtpError(fmt::format("the mail server refused every recipient: {}", refused),
                        all_permanent ? FailureKind::kPermanent : FailureKind::kTemporary,
                        first_reply);
    }
    // A partial refusal does not fail the send; it is only reported.
    if (!refused.empty()) {
        Report(fmt::format("the mail went out, but the mail server refused {}", refused));
    }
}

MailMessage MailDispatch::Fill(const OutgoingMail& mail) const {
    const MailSettings& values = state_.settings;
    MailMessage message;
    message.sender = {values[kSettingSenderName], values[kSettingSenderAddress]};
    // An empty subject vector yields an empty subject.
    message.subject = mail.subject.empty() ? std::string() : mail.subject.front();
    message.body_lines = mail.body;
    // A test goes only to the sender's own address, never to the configured recipients.
    if (mail.test) {
        message.recipients.push_back({"", values[kSettingSenderAddress]});
    } else {
        for (const std::string& address : state_.addresses) {
            message.recipients.push_back({"", address});
        }
    }
    message.date = {parts_.wall_clock.Now(), parts_.wall_clock.UtcOffsetMinutes()};
    return message;
}

void MailDispatch::Report(const std::string& line) const {
    // report is optional; without it the line is dropped.
    if (parts_.report) {
        parts_.report(line);
    }
}

}  // namespace raid::mail
