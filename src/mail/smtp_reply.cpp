/*
 * Parses a mail server's replies as text. ReadReply pulls trimmed lines from the connection until
 * a multi-line reply closes, judged by ReplyContinuesAfter, and takes the code from the last line.
 * AnnouncedMechanisms and AnnouncesStartTls then read the extension lines of an ehlo reply.
 */
#include "mail/smtp_reply.hpp"

#include <algorithm>
#include <cctype>

#include "mail/smtp_error.hpp"

namespace raid::mail {

namespace {

constexpr std::string_view kReplyBlanks = " \t";
constexpr std::size_t kCodeLength = 3;
// Where the keyword of an "ehlo" reply line starts: after the code and its separator.
constexpr std::size_t kKeywordStart = kCodeLength + 1;
constexpr std::string_view kAuthKeyword = "AUTH";
constexpr std::string_view kStartTlsKeyword = "STARTTLS";

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

}  // namespace

std::string TrimReplyLine(std::string_view raw) {
    // Only one trailing CR is dropped; a line of blanks alone gives an empty string, which
    // ReadReply skips.
    if (raw.ends_with('\r')) {
        raw.remove_suffix(1);
    }
    const auto begin = raw.find_first_not_of(kReplyBlanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = raw.find_last_not_of(kReplyBlanks);
    return std::string(raw.substr(begin, end - begin + 1));
}

int ReplyCode(std::string_view line) {
    // Example: "250 OK" gives 250; "25" or "2x0 OK" gives 0, which FailureOfReply counts as
    // temporary.
    if (line.size() < kCodeLength) {
        return 0;
    }
    int code = 0;
    for (std::size_t i = 0; i < kCodeLength; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return 0;
        }
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

bool ReplyContinuesAfter(std::string_view first, std::string_view line) {
    // A first line without '-' after the code is a whole reply, so reading stops after it.
    if (first.size() <= kCodeLength || first[kCodeLength] != '-') {
        return false;
    }
    // A line shorter than four characters ends the reply, even inside a multi-line one.
    if (line.size() < kCodeLength + 1) {
        return false;
    }
    // Example: after a first line "250-mail", "250-SIZE" continues the reply and "250 HELP" closes
    // it.
    const std::string closing = UpperCase(first.substr(0, kCodeLength)) + ' ';
    return UpperCase(line.substr(0, kCodeLength + 1)) != closing;
}

std::string Printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // Bytes below 0x20, and 0x7F, are replaced one for one; bytes 0x80 and above are kept.
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') {
            c = '?';
        }
    }
    return shown;
}

SmtpReply ReadReply(platform::MailConnection& connection,
                    platform::MailConnection::Deadline deadline) {
    SmtpReply reply;
    while (reply.lines.empty() || ReplyContinuesAfter(reply.lines.front(), reply.last_line())) {
        std::string line = TrimReplyLine(connection.ReadLine(deadline));
        if (line.empty()) {
            continue;
        }
        // The check comes before the push, so a reply may hold exactly kMaxReplyLines lines and
        // one more fails as temporary.
        if (reply.lines.size() == kMaxReplyLines) {
            throw SmtpError("the mail server's reply goes on for more than " +
                                std::to_string(kMaxReplyLines) + " lines",
                            FailureKind::kTemporary);
        }
        reply.lines.push_back(std::move(line));
    }
    reply.code = ReplyCode(reply.last_line());
    return reply;
}

std::vector<std::string> AnnouncedMechanisms(const std::vector<std::string>& lines) {
    std::vector<std::string> mechanisms;
    // Starts at 1: the first line of an ehlo reply carries the greeting, not an extension.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string line = UpperCase(lines[i]);
        const std::size_t after = kKeywordStart + kAuthKeyword.size();
        // Example: "250-AUTH=LOGIN" has '=' at offset 8 and is read; "250-AUTHX" is skipped.
        if (line.size() <= after ||
            line.compare(kKeywordStart, kAuthKeyword.size(), kAuthKeyword) != 0 ||
            (line[after] != ' ' && line[after] != '=')) {
            continue;
        }
        std::string words = line.substr(after + 1);
        std::replace(words.begin(), words.end(), '=', ' ');
        for (std::size_t begin = 0; begin < words.size();) {
            // find gives npos on the last word, which min turns into the string's end; runs of
            // blanks give empty words, which are skipped.
            const auto end = std::min(words.find(' ', begin), words.size());
            std::string word = words.substr(begin, end - begin);
            if (!word.empty() &&
                std::find(mechanisms.begin(), mechanisms.end(), word) == mechanisms.end()) {
                mechanisms.push_back(std::move(word));
            }
            begin = end + 1;
        }
    }
    return mechanisms;
}

bool AnnouncesStartTls(const std::vector<std::string>& lines) {
    // The whole rest of the line after the code must be STARTTLS, case aside, so a line with
    // anything after the keyword does not count; an empty reply gives false.
    return std::any_of(lines.begin() + (lines.empty() ? 0 : 1), lines.end(),
                       [](const std::string& line) {
                           return line.size() > kKeywordStart &&
                                  UpperCase(line.substr(kKeywordStart)) == kStartTlsKeyword;
                       });
}

}  // namespace raid::mail
