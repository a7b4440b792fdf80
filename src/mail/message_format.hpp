#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mail/smtp_settings.hpp"

namespace raid::mail {

// Header lines are folded when longer than this.
inline constexpr std::size_t kMaxHeaderLineLength = 78;
// The longest encoded word ("=?charset?Q?...?=").
inline constexpr std::size_t kMaxEncodedWordLength = 75;
// What continues an encoded word that did not fit in one.
inline constexpr std::string_view kEncodedWordBreak = "\r\n\t";

// Whether every byte of `text` is printable ASCII (space to tilde).
bool IsPrintableAscii(std::string_view text);

// `text` as encoded words in the Q encoding: a space becomes "_", every byte other than a
// letter, digit or one of "!*+-/" becomes "=" and two upper-case hexadecimal digits. Each word
// holds whole UTF-8 characters and is at most kMaxEncodedWordLength long (the first at most
// `first_room`, when that leaves room for some text); words are joined by kEncodedWordBreak.
std::string EncodeWords(std::string_view text, std::string_view charset,
                        std::size_t first_room = kMaxEncodedWordLength);

// A mailbox as a header shows it: the bare address when the name is empty; the name in double
// quotes (backslash before backslash and double quote) and the address in angle brackets; or,
// for a name outside printable ASCII, the name as encoded words and the address.
std::string FormatMailbox(const Mailbox& mailbox, std::string_view charset);

// A subject with each run of words outside printable ASCII turned into encoded words.
// `column` is where the subject starts on its header line.
std::string EncodeSubject(std::string_view subject, std::string_view charset, std::size_t column);

// "Sun, 13 Dec 2026 03:07:09 +0100".
std::string FormatMailDate(const MailDate& date);

// One header line ("Name: value", the value possibly holding kEncodedWordBreak) as the lines
// sent: lines longer than kMaxHeaderLineLength are broken at a blank into continuation lines
// that begin with one space; trailing blanks of each piece are removed.
std::vector<std::string> FoldHeaderLine(std::string_view line);

// Every header line of `message`, folded, in the order sent: "From", "Subject", "To", "Date",
// "X-Priority", "X-Mailer" (left out when `mail_agent` is empty), "Message-ID" (left out while
// the message has none), "MIME-Version", "Content-Type" (plain text in `charset`) and
// "Content-Transfer-Encoding" (as BodyEncodingOf the body). A header with an empty value is left
// out.
std::vector<std::string> FormatHeaderLines(const MailMessage& message, std::string_view mail_agent,
                                           std::string_view charset);

// The body as the lines sent between "Data" and ".": every CR LF, lone CR and lone LF inside a
// line ends it (SplitBodyLines); the lines are encoded as BodyEncodingOf them asks, so none is
// longer than kMaxLineOctets; a line that begins with "." gets one more in front.
std::vector<std::string> FormatBodyLines(const std::vector<std::string>& lines);

}  // namespace raid::mail
