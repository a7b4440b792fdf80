/*
 * Checks the E-mail page's working copy before a save and writes the message shown after one.
 * RefusalOf walks a fixed list of needs in the order the page shows the fields and refuses on the
 * first lacking one, naming that field and prefixing the "not saved" text. SavedSummary states
 * what was kept, with the default port for an empty one and a note when no recipient exists yet.
 */
#include "pages/email_save_check.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "mail/address_check.hpp"

namespace raid::pages {

namespace {

constexpr unsigned kMaxPort = std::numeric_limits<std::uint16_t>::max();
// Tied to the two characters the field allows; the static_assert stops the two limits drifting
// apart.
constexpr unsigned kMaxTimeOut = 99;  // mail::kMaxTimeOutChars digits
static_assert(mail::kMaxTimeOutChars == 2);

// A whole decimal number from `low` to `high`.
bool IsNumberIn(std::string_view text, unsigned low, unsigned high) {
    unsigned number = 0;
    // from_chars takes no sign or leading space, and the end check refuses trailing text. For port
    // limits, "8080" passes, while "80x", "0" and "70000" fail; the last of these either overflows
    // or exceeds the upper limit.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           number >= low && number <= high;
}

// One thing a mail needs, in the order the page shows the fields: the field, whether the
// fields lack it, and what to tell the user (given the field's text).
struct SendingNeed {
    EmailField field;
    bool (*lacking)(const mail::MailPageFields&);
    std::string (*message)(const mail::MailPageFields&);
};

// Only the first lacking need is reported. The sender address is checked twice: emptiness first,
// so an empty field gets the "is empty" message rather than "not an e-mail address".
constexpr SendingNeed kSendingNeeds[] = {
    {EmailField::kHost, [](const mail::MailPageFields& f) { return f.host.empty(); },
     [](const mail::MailPageFields&) {
         return fmt::format("\"{}\" is empty. Enter the name or address of the mail server.",
                            email_text::kHostLabel);
     }},
    {EmailField::kPort,
     [](const mail::MailPageFields& f) {
         // An empty port is allowed and means the default port.
         return !f.port.empty() && !IsNumberIn(f.port, 1, kMaxPort);
     },
     [](const mail::MailPageFields& f) {
         return fmt::format(
             "\"{}\" is \"{}\", not a number from 1 to {}. Enter the mail server's port ({} when "
             "left empty).",
             email_text::kPortLabel, f.port, kMaxPort, mail::kDefaultPort);
     }},
    {EmailField::kSenderAddress,
     [](const mail::MailPageFields& f) { return f.sender_address.empty(); },
     [](const mail::MailPageFields&) {
         return fmt::format(
             "\"{}\" under \"{}\" is empty. Enter the address the mail is sent from.",
             email_text::kSenderAddressLabel, email_text::kLocalInformation);
     }},
    {EmailField::kSenderAddress,
     [](const mail::MailPageFields& f) { return !mail::LooksLikeAddress(f.sender_address); },
     [](const mail::MailPageFields& f) {
         return fmt::format(
             "\"{}\" under \"{}\" is \"{}\", not an e-mail address. Enter the address the mail "
             "is sent from, as name@example.com.",
             email_text::kSenderAddressLabel, email_text::kLocalInformation, f.sender_address);
     }},
    {EmailField::kTimeOut,
     [](const mail::MailPageFields& f) {
         // An empty time-out is allowed; 0 is in range too.
         return !f.time_out.empty() && !IsNumberIn(f.time_out, 0, kMaxTimeOut);
     },
     [](const mail::MailPageFields& f) {
         return fmt::format(
             "\"{}\" is \"{}\", not a number of seconds. Enter 0 to {} (0 waits {} seconds).",
             email_text::kTimeOutLabel, f.time_out, kMaxTimeOut, mail::kDefaultTimeOutSeconds);
     }},
    {EmailField::kAccount,
     [](const mail::MailPageFields& f) { return f.authentication && f.account.empty(); },
     [](const mail::MailPageFields&) {
         return fmt::format(
             "\"{}\" is ticked but \"{}\" is empty. Enter the account to sign in with, or untick "
             "the box.",
             email_text::kAuthenticationBox, email_text::kAccountLabel);
     }},
};

}  // namespace

std::optional<EmailRefusal> RefusalOf(const mail::MailPageFields& fields) {
    // The order of kSendingNeeds decides which field is named when several lack.
    const auto* need = std::find_if(std::begin(kSendingNeeds), std::end(kSendingNeeds),
                                    [&](const SendingNeed& n) { return n.lacking(fields); });
    if (need == std::end(kSendingNeeds)) {
        return std::nullopt;
    }
    return EmailRefusal{need->field, std::string(email_text::kNotSaved) + need->message(fields)};
}

std::string SavedSummary(const mail::MailPageFields& fields) {
    // For example, with an empty port, no sign-in and two addresses, this ends "port <default>,
    // sender …; 2 recipients.".
    const std::string_view port = fields.port.empty() ? mail::kDefaultPort : fields.port;
    const std::string sign_in =
        fields.authentication ? fmt::format(", signing in as {}", fields.account) : "";
    const std::size_t count = fields.addresses.size();
    const std::string recipients =
        count == 0 ? fmt::format(
                         "no recipient yet: notifications are mailed once an address is added "
                         "on \"{}\" or \"{}\"",
                         kEmailTabCaptions[static_cast<std::size_t>(EmailTab::kHddFail)],
                         kEmailTabCaptions[static_cast<std::size_t>(EmailTab::kDeviceRemove)])
                   : fmt::format("{} recipient{}", count, count == 1 ? "" : "s");
    return fmt::format("The mail settings were saved: server {}, port {}, sender {}{}; {}.",
                       fields.host, port, fields.sender_address, sign_in, recipients);
}

}  // namespace raid::pages
