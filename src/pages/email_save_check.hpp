#pragma once

#include <optional>
#include <string>

#include "mail/mail_settings.hpp"
#include "pages/email_page.hpp"

namespace raid::pages {

// Why the settings on the E-mail page could not send a mail: the field to correct and a
// message naming it by its label, with what to enter.
struct EmailRefusal {
    EmailField field;
    std::string message;
};

// The first field that keeps the settings from sending (no server, a port or time-out that is
// not a number, no sender address, sign-in without an account), or nothing.
std::optional<EmailRefusal> RefusalOf(const mail::MailPageFields& fields);

// What a save kept, in one sentence: the server, port, sender, sign-in and recipients.
std::string SavedSummary(const mail::MailPageFields& fields);

}  // namespace raid::pages
