#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/wall_clock.hpp"

namespace raid::mail {

// How the connection to the mail server is secured.
enum class TlsMode {
    kDefault,   // TLS from the start on port 465; otherwise STARTTLS when the server offers
                // it, and required whenever the client signs in
    kStartTls,  // STARTTLS, required
    kTls,       // TLS from the first byte, on any port
    kNone,      // never TLS
};

// The port on which servers speak TLS from the first byte.
inline constexpr std::uint16_t kImplicitTlsPort = 465;
// The wait for the connection and for each reply when the setting is 0.
inline constexpr std::chrono::seconds kDefaultTimeLimit{30};
// The character set of encoded words in headers.
inline constexpr char kUtf8Charset[] = "UTF-8";

// What the client needs to reach and sign in to one mail server.
struct SmtpSettings {
    std::string host;
    std::uint16_t port = 25;
    TlsMode tls = TlsMode::kDefault;
    bool authenticate = false;
    std::string account;
    std::string password;
    int time_limit_s = 0;    // 0 (or less): kDefaultTimeLimit
    std::string mail_agent;  // the "X-Mailer" header; empty leaves it out
    std::string charset = kUtf8Charset;
    // Called about every 100 ms while the exchange waits for the server, so that a window
    // keeps drawing; may be empty.
    std::function<void()> while_waiting = {};
    // Set by another thread to abandon the exchange: every wait ends within kMailWaitSlice once
    // it is true. May be null; must outlive the exchange.
    const std::atomic<bool>* stop = nullptr;
};

// A mail address with an optional display name.
struct Mailbox {
    std::string name;
    std::string address;
};

// When a message was sent: the sender's local time and its offset from UTC.
struct MailDate {
    platform::LocalTime local;
    int utc_offset_minutes = 0;
};

// One message to send.
struct MailMessage {
    Mailbox sender;
    std::string subject;
    std::vector<Mailbox> recipients;
    std::vector<std::string> body_lines;
    MailDate date;
    // "<unique@domain>"; made by the client when the message is sent without one.
    std::string message_id;
};

// The settings' time limit, with 0 meaning kDefaultTimeLimit.
std::chrono::seconds EffectiveTimeLimit(const SmtpSettings& settings);
// Whether the connection starts with TLS.
bool UsesImplicitTls(const SmtpSettings& settings);
// Whether a connection without TLS from the start must be secured by STARTTLS before use.
bool RequiresStartTls(const SmtpSettings& settings);
// Whether STARTTLS is used when the server offers it.
bool UsesStartTls(const SmtpSettings& settings);

}  // namespace raid::mail
