#pragma once

#include <string_view>

#include "mail/smtp_settings.hpp"

namespace raid::mail {

// Refuses, with an SmtpError that says what is wrong, settings without a usable server.
void CheckServer(const SmtpSettings& settings);

// Refuses, with an SmtpError that says what is wrong, a message or setting that cannot be sent
// as it is: no server, no recipient, an address that does not look like one, or a line break in
// a name, the subject or the mail agent (it would end the header and start another), a NUL in
// one of them, or a header line longer than a mail line may be even when folded. Nothing is
// changed; call it before connecting. Every refusal is permanent.
void CheckMessage(const SmtpSettings& settings, const MailMessage& message);

}  // namespace raid::mail
