/*
 * Drives the SMTP dialogue over one platform MailConnection. Connect opens it, reads the 220
 * greeting, greets with ehlo (Helo as fallback) and, as the settings ask, secures it by STARTTLS
 * and greets again. Send then resets, signs in once, names sender and recipients and writes the
 * message. Every command goes out through SendLine and its reply comes back through Read, which
 * turns connection errors into SmtpError. The flags connected_, secured_ and authenticated_ and
 * the announced mechanisms are state shared by all steps, reset by Connect and Disconnect; Send
 * needs a successful Connect first.
 */
#include "mail/smtp_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "mail/base64.hpp"
#include "mail/message_check.hpp"
#include "mail/message_format.hpp"
#include "mail/message_id.hpp"
#include "mail/smtp_error.hpp"

namespace raid::mail {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEndOfData = ".";

// Reply codes the dialogue expects.
constexpr int kServiceReady = 220;
constexpr int kActionDone = 250;
// 334 asks for the next piece of a LOGIN sign-in; 235 ends any sign-in.
constexpr int kAuthContinue = 334;
constexpr int kAuthDone = 235;
constexpr int kStartData = 354;
// 251 means the server takes the recipient and passes the mail on, so AddRecipient counts it as
// accepted, like 250.
constexpr int kWillForward = 251;
// The server is closing the connection: whatever the step, the exchange is over.
constexpr int kClosing = 421;

// Sign-in mechanisms this client speaks, the preferred first.
constexpr std::string_view kPlainMechanism = "PLAIN";
constexpr std::string_view kLoginMechanism = "LOGIN";
// SignIn searches this list in order, so PLAIN wins whenever the server offers it, whatever order
// the server lists its mechanisms in.
constexpr std::string_view kMechanisms[] = {kPlainMechanism, kLoginMechanism};

// A failure of the connection as the exchange reports it, its kind kept.
SmtpError ConnectionFailed(const platform::MailConnectionError& error) {
    // Only a connection the owner abandoned keeps that kind; every other connection failure counts
    // as temporary.
    return SmtpError(error.what(), error.failure() == platform::ConnectionFailure::kAbandoned
                                       ? FailureKind::kAbandoned
                                       : FailureKind::kTemporary);
}

// Each event is optional; an empty function is skipped rather than called.
void Raise(const std::function<void()>& event) {
    if (event) {
        event();
    }
}

}  // namespace

SmtpClient::SmtpClient(platform::MailConnection& connection, SmtpSettings settings,
                       SmtpEvents events)
    : connection_(connection), settings_(std::move(settings)), events_(std::move(events)) {}

SmtpClient::~SmtpClient() {
    Disconnect();
}

std::string SmtpClient::Server() const {
    return fmt::format("{}:{}", settings_.host, settings_.port);
}

void SmtpClient::SendLine(std::string_view line) {
    // Commands are passed without a line end; the CRLF that ends each command line is added here.
    std::string bytes(line);
    bytes += kCrLf;
    try {
        connection_.Write(bytes);
    } catch (const platform::MailConnectionError& error) {
        throw ConnectionFailed(error);
    }
}

SmtpReply SmtpClient::Read() {
    try {
        // The deadline is taken afresh for each reply, so the time limit bounds every single wait,
        // not the whole exchange.
        return ReadReply(connection_,
                         std::chrono::steady_clock::now() + EffectiveTimeLimit(settings_));
    } catch (const platform::MailConnectionError& error) {
        throw ConnectionFailed(error);
    } catch (const SmtpError& error) {
        // Errors of the reply keep their kind and are prefixed with the server's host:port.
        throw SmtpError(fmt::format("{}: {}", Server(), error.what()), error.kind());
    }
}

SmtpReply SmtpClient::Command(std::string_view line) {
    SendLine(line);
    return Read();
}

void SmtpClient::Expect(const SmtpReply& reply, int code, std::string_view step) const {
    // The kind follows the code: 535 gives a permanent failure, while 421 or a garbled line read
    // as code 0 gives a temporary one.
    if (reply.code != code) {
        throw SmtpError(
            fmt::format("{} refused {}: {}", Server(), step, Printable(reply.last_line())),
            FailureOfReply(reply.code), reply.last_line());
    }
}

void SmtpClient::Connect() {
    if (connected_) {
        Disconnect();
    }
    CheckServer(settings_);
    mechanisms_.clear();
    starttls_offered_ = false;
    secured_ = UsesImplicitTls(settings_);
    try {
        connection_.Open({settings_.host, settings_.port, secured_, EffectiveTimeLimit(settings_),
                          settings_.while_waiting, settings_.stop});
    } catch (const platform::MailConnectionError& error) {
        throw ConnectionFailed(error);
    }
    // Marked connected before the greeting is read, so the Disconnect in the catch below sends
    // Quit and closes the opened connection.
    connected_ = true;
    Raise(events_.connected);
    try {
        Expect(Read(), kServiceReady, "the connection");
        Greet();
        SecureConnection();
    } catch (...) {
        Disconnect();
        throw;
    }
}

void SmtpClient::Greet() {
    const std::string local_name = connection_.LocalHostName();
    // Cleared on every greeting, so the one after STARTTLS replaces what was announced in clear.
    mechanisms_.clear();
    starttls_offered_ = false;
    const SmtpReply ehlo = Command("ehlo " + local_name);
    if (ehlo.code == kActionDone) {
        mechanisms_ = AnnouncedMechanisms(ehlo.lines);
        starttls_offered_ = AnnouncesStartTls(ehlo.lines);
        return;
    }
    // Only an ehlo reply announces extensions: after Helo no mechanisms and no STARTTLS offer are
    // known, so SignIn sends nothing and SecureConnection fails if TLS is required.
    Expect(Command("Helo " + local_name), kActionDone, "the greeting");
}

void SmtpClient::SecureConnection() {
    if (secured_ || !UsesStartTls(settings_)) {
        return;
    }
    if (!starttls_offered_) {
        // Required under kStartTls, and under kDefault when the client signs in; otherwise the
        // exchange goes on in clear. The error keeps SmtpError's default permanent kind.
        if (RequiresStartTls(settings_)) {
            throw SmtpError(fmt::format(
                "{} does not offer STARTTLS, and TLS is required{}; use the server's TLS port "
                "(465) or a server that offers STARTTLS, or turn TLS off",
                Server(), settings_.authenticate ? " to sign in" : ""));
        }
        return;
    }
    // The TLS handshake starts only after the server's 220 to STARTTLS.
    Expect(Command("STARTTLS"), kServiceReady, "STARTTLS");
    try {
        connection_.StartTls();
    } catch (const platform::MailConnectionError& error) {
        throw ConnectionFailed(error);
    }
    secured_ = true;
    // What the server announced before TLS may have been tampered with: ask again.
    Greet();
}

void SmtpClient::SignIn() {
    if (mechanisms_.empty()) {
        // The server has no sign-in (or answered "Helo"): the mail goes unauthenticated, and a
        // server that wants a sign-in refuses the sender or recipients with its own words.
        return;
    }
    const auto* mechanism =
        std::find_if(std::begin(kMechanisms), std::end(kMechanisms), [&](std::string_view wanted) {
            return std::find(mechanisms_.begin(), mechanisms_.end(), wanted) != mechanisms_.end();
        });
    if (mechanism == std::end(kMechanisms)) {
        std::string offered;
        for (const std::string& name : mechanisms_) {
            offered += (offered.empty() ? "" : " ") + name;
        }
        throw SmtpError(fmt::format(
            "{} offers sign-in only by {}; this program signs in by PLAIN or LOGIN. Turn "
            "authentication off or use another server",
            Server(), offered));
    }
    constexpr std::string_view kSignInStep = "the account or password";
    if (*mechanism == kPlainMechanism) {
        // PLAIN sends NUL, account, NUL, password as one base64 string; the empty identity before
        // the first NUL asks to act as the account itself.
        std::string credentials;
        credentials += '\0';
        credentials += settings_.account;
        credentials += '\0';
        credentials += settings_.password;
        Expect(Command("auth PLAIN " + Base64Encode(credentials)), kAuthDone, kSignInStep);
    } else {
        // LOGIN takes three round trips: the server answers 334 to the command and to the account,
        // and 235 to the password.
        Expect(Command("auth LOGIN"), kAuthContinue, "sign-in by LOGIN");
        Expect(Command(Base64Encode(settings_.account)), kAuthContinue, kSignInStep);
        Expect(Command(Base64Encode(settings_.password)), kAuthDone, kSignInStep);
    }
    // Set only after the last step succeeds, so a refused sign-in is tried again by the next Send
    // on this connection.
    authenticated_ = true;
}

SendReport SmtpClient::Send(const MailMessage& message) {
    CheckMessage(settings_, message);
    if (!connected_) {
        throw SmtpError(fmt::format("cannot send the mail: not connected to {}", Server()),
                        FailureKind::kTemporary);
    }
    // Rset clears any transaction an earlier Send left open; its reply is read to keep replies
    // paired with commands, but its code is not checked.
    Command("Rset");
    if (settings_.authenticate && !authenticated_) {
        SignIn();
    }
    const std::string mail_from = fmt::format("Mail from:<{}>", message.sender.address);
    Expect(Command(mail_from), kActionDone, mail_from);
    SendReport report;
    for (const Mailbox& recipient : message.recipients) {
        report.recipients.push_back(AddRecipient(recipient));
    }
    // With no recipient accepted, the report returns with handed_over false and no Data is sent.
    if (!report.AnyAccepted()) {
        return report;
    }
    Expect(Command("Data"), kStartData, "Data");
    // The generated Message-ID goes into a copy, so the caller's message stays as it was.
    MailMessage sent = message;
    if (sent.message_id.empty()) {
        sent.message_id = NewMessageId(sent.sender.address, connection_.LocalHostName());
    }
    WriteMessage(sent);
    // Each body line already ends in CRLF, so this line closes the data with the CRLF.CRLF
    // sequence the server waits for.
    const SmtpReply accepted = Command(kEndOfData);
    Expect(accepted, kActionDone, "the message");
    report.handed_over = true;
    report.reply_line = accepted.last_line();
    return report;
}

RecipientResult SmtpClient::AddRecipient(const Mailbox& recipient) {
    const std::string rcpt_to = fmt::format("RCPT to:<{}>", recipient.address);
    const SmtpReply reply = Command(rcpt_to);
    // A 421 means the server is closing: Expect cannot match 250 here, so it throws a temporary
    // failure instead of noting the recipient.
    if (reply.code == kClosing) {
        Expect(reply, kActionDone, rcpt_to);
    }
    RecipientResult result{recipient.address, RecipientStatus::kAccepted, reply.last_line()};
    // For example, 550 is refused permanently, while 450, or an unreadable line read as 0, is
    // refused temporarily.
    if (reply.code != kActionDone && reply.code != kWillForward) {
        result.status = FailureOfReply(reply.code) == FailureKind::kPermanent
                            ? RecipientStatus::kRefusedPermanently
                            : RecipientStatus::kRefusedTemporarily;
    }
    return result;
}

void SmtpClient::WriteMessage(const MailMessage& message) {
    std::string headers;
    for (const std::string& line :
         FormatHeaderLines(message, settings_.mail_agent, settings_.charset)) {
        headers += line;
        headers += kCrLf;
    }
    headers += kCrLf;
    try {
        // The headers and their blank line go out in one write and the body in a second, with
        // work_begin raised between them.
        connection_.Write(headers);
        Raise(events_.work_begin);
        std::string body;
        for (const std::string& line : FormatBodyLines(message.body_lines)) {
            body += line;
            body += kCrLf;
        }
        connection_.Write(body);
        Raise(events_.work_end);
    } catch (const platform::MailConnectionError& error) {
        throw ConnectionFailed(error);
    }
}

void SmtpClient::Disconnect() noexcept {
    if (!connected_) {
        return;
    }
    try {
        // Quit is written without reading the answer, so Disconnect never waits on the server.
        std::string quit = "Quit";
        quit += kCrLf;
        connection_.Write(quit);
    } catch (const std::exception&) {
        // The server may be gone already; the connection closes either way.
    }
    connection_.Close();
    // Resetting the flags means a later Connect or Send sees no TLS or sign-in left over from this
    // connection.
    connected_ = false;
    secured_ = false;
    authenticated_ = false;
    try {
        Raise(events_.disconnected);
    } catch (const std::exception&) {
        // An owner's failing handler must not undo the close.
    }
}

SendReport SendOneMessage(platform::MailConnection& connection, const SmtpSettings& settings,
                          const MailMessage& message, SmtpEvents events) {
    // Checked before the client exists, so a refused message never opens a connection.
    CheckMessage(settings, message);
    SmtpClient client(connection, settings, std::move(events));
    client.Connect();
    // If Connect or Send throws, the client's destructor still disconnects as the exception leaves
    // this function.
    SendReport report = client.Send(message);
    client.Disconnect();
    return report;
}

}  // namespace raid::mail
