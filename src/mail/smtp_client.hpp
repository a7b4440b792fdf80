#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/send_report.hpp"
#include "mail/smtp_reply.hpp"
#include "mail/smtp_settings.hpp"
#include "platform/mail_connection.hpp"

namespace raid::mail {

// What the client tells its owner as it goes; any may be left empty.
struct SmtpEvents {
    std::function<void()> connected;     // the connection is open, the greeting not yet read
    std::function<void()> disconnected;  // the connection was closed
    std::function<void()> work_begin;    // the message text is about to be written
    std::function<void()> work_end;      // the message text was written
};

// Carries messages to one mail server over one connection: connect and greet (securing the
// connection by TLS as the settings ask), sign in when asked, hand over each message, quit.
// Blocking; every wait is bounded by the settings' time limit and ends early when the settings'
// stop flag turns true. Failures of the exchange raise SmtpError, which says whether they are
// permanent, temporary or abandoned.
class SmtpClient {
  public:
    SmtpClient(platform::MailConnection& connection, SmtpSettings settings, SmtpEvents events = {});
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Opens the connection and greets the server ("ehlo", else "Helo"), starting TLS when the
    // settings and the server call for it. On failure the connection is closed again.
    void Connect();
    // Runs one mail transaction: "Rset", sign-in (once per connection), "Mail from", "RCPT to"
    // for each recipient, "Data", the headers and body, ".". The message is checked first
    // (CheckMessage) and nothing is sent when it is refused. A recipient the server refuses is
    // noted in the report and the others go on; when none is accepted, no "Data" is sent.
    // A message without a Message-ID gets a new one.
    SendReport Send(const MailMessage& message);
    // Sends "Quit" without waiting for the answer and closes the connection.
    void Disconnect() noexcept;
    bool Connected() const { return connected_; }

    // The sign-in mechanisms the server announced, upper-case.
    const std::vector<std::string>& mechanisms() const { return mechanisms_; }
    // Whether the connection is secured by TLS.
    bool secured() const { return secured_; }

  private:
    std::string Server() const;
    void SendLine(std::string_view line);
    SmtpReply Read();
    SmtpReply Command(std::string_view line);
    // Fails with the reply's last line unless its code is `code`; `step` names the step.
    void Expect(const SmtpReply& reply, int code, std::string_view step) const;
    // "RCPT to" for one recipient; fails only when the server is closing the connection.
    RecipientResult AddRecipient(const Mailbox& recipient);
    // "ehlo", falling back to "Helo"; collects mechanisms and the STARTTLS offer.
    void Greet();
    void SecureConnection();
    void SignIn();
    void WriteMessage(const MailMessage& message);

    platform::MailConnection& connection_;
    SmtpSettings settings_;
    SmtpEvents events_;
    bool connected_ = false;
    bool secured_ = false;
    bool authenticated_ = false;
    bool starttls_offered_ = false;
    std::vector<std::string> mechanisms_;
};

// Sends one message over its own connection: the message is checked before anything is
// connected, then connect, send, and disconnect whatever happened. Failures of the exchange
// raise SmtpError; refused recipients are in the report.
SendReport SendOneMessage(platform::MailConnection& connection, const SmtpSettings& settings,
                          const MailMessage& message, SmtpEvents events = {});

}  // namespace raid::mail
