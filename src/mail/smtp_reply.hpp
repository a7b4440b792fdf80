#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mail_connection.hpp"

namespace raid::mail {

// A reply longer than this many lines is refused as garbage.
inline constexpr std::size_t kMaxReplyLines = 1000;

// One reply of a mail server: its lines as received (trimmed) and the code of the last one.
struct SmtpReply {
    std::vector<std::string> lines;
    int code = 0;

    const std::string& last_line() const { return lines.back(); }
};

// A received line without its CR and without blanks at either end.
std::string TrimReplyLine(std::string_view raw);
// The first three characters of `line` as a number; 0 when they are not three digits.
int ReplyCode(std::string_view line);
// Whether a reply that began with `first` goes on after `line`: `first` opens a multi-line
// reply ("250-...") and `line` neither closes it ("250 ...", case aside) nor is shorter than
// four characters.
bool ReplyContinuesAfter(std::string_view first, std::string_view line);

// A server's words as shown to the user: control characters (a terminal's escape sequences)
// become "?".
std::string Printable(std::string_view text);

// Reads one whole reply, skipping empty lines; all of it must arrive before `deadline`.
SmtpReply ReadReply(platform::MailConnection& connection,
                    platform::MailConnection::Deadline deadline);

// The authentication mechanisms a reply to "ehlo" announces, upper-case, each once: from every
// line after the first that has "AUTH" right after the code and its separator, followed by a
// blank or "=" ("250-AUTH LOGIN PLAIN", "250-AUTH=LOGIN").
std::vector<std::string> AnnouncedMechanisms(const std::vector<std::string>& lines);
// Whether a reply to "ehlo" offers STARTTLS (a line after the first reading "250-STARTTLS").
bool AnnouncesStartTls(const std::vector<std::string>& lines);

}  // namespace raid::mail
