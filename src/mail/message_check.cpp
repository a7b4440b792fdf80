/*
 * Checks SMTP settings and a message before any connection is made, throwing SmtpError at the
 * first problem found, so the order of checks decides which problem is reported. CheckServer
 * refuses an empty host or one holding a line break or a space. CheckMessage runs CheckServer,
 * then requires at least one recipient, checks each address with LooksLikeAddress, and checks each
 * name, the subject and the mail agent for CR, LF or NUL. Last, it formats the complete header set
 * and refuses any folded line that is still longer than kMaxLineOctets.
 */
#include "mail/message_check.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mail/address_check.hpp"
#include "mail/body_encoding.hpp"
#include "mail/message_format.hpp"
#include "mail/smtp_error.hpp"

namespace raid::mail {

namespace {

constexpr std::string_view kLineBreaks = "\r\n";
// Quoted in the error message so the user sees the shape an address is expected to have.
constexpr std::string_view kAddressForm = "local@domain, without blanks or angle brackets";

// True for a CR or an LF on its own as well as for a CR LF pair.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of(kLineBreaks) != std::string_view::npos;
}

// The bad address is cut to 200 characters in the message, so a huge value cannot swamp the error
// text.
void CheckAddress(std::string_view role, std::string_view address) {
    if (!LooksLikeAddress(address)) {
        throw SmtpError(
            fmt::format("cannot send the mail: the {} \"{}\" is not a mail address ({})", role,
                        address.substr(0, 200), kAddressForm));
    }
}

// Empty text passes. A line break would end the header line and begin another one.
void CheckText(std::string_view what, std::string_view text) {
    if (HasLineBreak(text)) {
        throw SmtpError(
            fmt::format("cannot send the mail: the {} holds a line break; remove it", what));
    }
    if (text.find('\0') != std::string_view::npos) {
        throw SmtpError(
            fmt::format("cannot send the mail: the {} holds a NUL character; remove it", what));
    }
}

// A header that even folded keeps a line no server has to take: a word too long to break.
void CheckHeaderLengths(const SmtpSettings& settings, const MailMessage& message) {
    // Builds the headers exactly as they will be sent, so encoded words and folding are measured
    // in their final form. In the message the line is cut to 40 characters.
    for (const std::string& line :
         FormatHeaderLines(message, settings.mail_agent, settings.charset)) {
        if (line.size() > kMaxLineOctets) {
            throw SmtpError(fmt::format(
                "cannot send the mail: its header line \"{}...\" is {} characters long even when "
                "folded, more than the {} a mail line may hold; shorten the text",
                line.substr(0, 40), line.size(), kMaxLineOctets));
        }
    }
}

}  // namespace

void CheckServer(const SmtpSettings& settings) {
    if (settings.host.empty()) {
        throw SmtpError("cannot send the mail: no mail server is set");
    }
    // A host with CR, LF or a space is refused. Other characters are not checked here.
    if (HasLineBreak(settings.host) || settings.host.find(' ') != std::string::npos) {
        throw SmtpError(fmt::format("cannot send the mail: \"{}\" is not a server name or address",
                                    settings.host));
    }
}

void CheckMessage(const SmtpSettings& settings, const MailMessage& message) {
    CheckServer(settings);
    if (message.recipients.empty()) {
        throw SmtpError("cannot send the mail: it has no recipient");
    }
    CheckAddress("sender address", message.sender.address);
    CheckText("sender name", message.sender.name);
    for (const Mailbox& recipient : message.recipients) {
        CheckAddress("recipient address", recipient.address);
        CheckText("recipient name", recipient.name);
    }
    CheckText("subject", message.subject);
    CheckText("mail agent", settings.mail_agent);
    // Runs last, once every text is known to be free of line breaks, so FormatHeaderLines receives
    // single-line values.
    CheckHeaderLengths(settings, message);
}

}  // namespace raid::mail
