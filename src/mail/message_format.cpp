/*
 * Builds the text of a plain-text mail as it goes over SMTP. Header values are prepared first:
 * mailboxes are quoted or Q-encoded, runs of non-ASCII words in the subject become encoded words,
 * and the date takes its mail form. Each "Name: value" line is then folded at blanks. Body lines
 * are split, encoded as BodyEncodingOf decides, and dot-stuffed. EncodeSubject passes EncodeWords
 * the room left on the header line so the first encoded word can fit there. Later words are joined
 * by kEncodedWordBreak, which FoldHeaderLine treats as continuation lines already made. No state
 * is shared, and each function works only on its arguments.
 */
#include "mail/message_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "mail/body_encoding.hpp"

namespace raid::mail {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEnd = "\r\n";
// Bytes a Q-encoded word may hold as they are, wherever it stands (RFC 2047, 5 (3)).
constexpr std::string_view kQLiteralPunctuation = "!*+-/";
// "=?" charset "?Q?" text "?=" without the charset and the text.
constexpr std::size_t kEncodedWordFrame = 7;
// A first encoded word narrower than this starts on a line of its own instead.
constexpr std::size_t kMinEncodedText = 12;

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::string_view kFromHeader = "From";
constexpr std::string_view kSubjectHeader = "Subject";
constexpr std::string_view kToHeader = "To";
constexpr std::string_view kDateHeader = "Date";
constexpr std::string_view kPriorityHeader = "X-Priority";
constexpr std::string_view kMailerHeader = "X-Mailer";
constexpr std::string_view kMessageIdHeader = "Message-ID";
constexpr std::string_view kMimeVersionHeader = "MIME-Version";
constexpr std::string_view kContentTypeHeader = "Content-Type";
constexpr std::string_view kTransferEncodingHeader = "Content-Transfer-Encoding";
constexpr std::string_view kMimeVersion = "1.0";
constexpr std::string_view kPlainTextType = "text/plain; charset=";
constexpr std::string_view kNormalPriority = "3";
constexpr std::string_view kHeaderSeparator = ": ";
constexpr std::string_view kRecipientSeparator = ", ";

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// How one byte looks in a Q-encoded word.
std::string QEncodeByte(unsigned char c) {
    // In the Q encoding an underscore stands for a space. A literal '_' is not in the literal set,
    // so it becomes "=5F" and cannot be mistaken for a space.
    if (c == ' ') {
        return "_";
    }
    if (IsAsciiAlnum(c) || kQLiteralPunctuation.find(static_cast<char>(c)) != std::string::npos) {
        return std::string(1, static_cast<char>(c));
    }
    // Every other byte becomes its hex form, e.g. '=' becomes "=3D", '?' becomes "=3F" and the
    // UTF-8 lead byte 0xC3 becomes "=C3".
    return fmt::format("={:02X}", c);
}

// How many bytes the UTF-8 character starting with `lead` spans (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead) {
    // Lead bytes 0xF0 to 0xF7 give 4, 0xE0 to 0xEF give 3, 0xF8 and above give 1, and 0xC0 to 0xDF
    // give 2. ASCII and continuation bytes give 1, so a broken sequence still moves forward one
    // byte at a time.
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

// Text that is empty or all blanks gives an empty view.
std::string_view TrimRight(std::string_view text) {
    const auto end = text.find_last_not_of(kBlanks);
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view TrimLeft(std::string_view text) {
    const auto begin = text.find_first_not_of(kBlanks);
    return begin == std::string_view::npos ? std::string_view{} : text.substr(begin);
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Counts years from March so that February's leap day falls at the end of the year. An era is
    // 400 years of 146097 days. Trace for 1970-01-01: the year becomes 1969, era is 4, year_of_era
    // is 369, day_of_year is 306 and day_of_era is 135080; 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // Months run from March = 0 to February = 11, and (153*m + 2) / 5 gives the number of days
    // before month m.
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Folds one physical header line (no CR LF inside) into `out`.
void FoldPhysicalLine(std::string_view line, bool first_line, std::vector<std::string>& out) {
    // Works on a copy, because each step replaces rest with a new continuation line.
    std::string rest(line);
    // Never break before the value starts: not between the name and its value, not inside the
    // blanks that open a continuation line.
    std::size_t min_break = 1;
    if (first_line) {
        const auto separator = rest.find(kHeaderSeparator);
        // For "Subject: x" the separator is at 7, so min_break is 9 and the first break can only
        // fall at a blank inside the value.
        min_break = separator == std::string::npos ? 1 : separator + kHeaderSeparator.size();
    } else {
        const auto text = rest.find_first_not_of(kBlanks);
        // For a continuation line "\t=?..." the text starts at 1, so min_break is 2 and the
        // opening tab is never a break point. An all-blank line gets its own size as min_break, so
        // it is never broken.
        min_break = text == std::string::npos ? rest.size() : text + 1;
    }
    // Each step first looks backward from column 78 for a blank. If there is none, it takes the
    // first blank after column 78 and accepts a piece longer than the limit. If there is no blank
    // at all, folding stops and the line stays long.
    while (rest.size() > kMaxHeaderLineLength) {
        std::size_t at = std::string::npos;
        // min_break is at least 1 whenever this loop runs, so the falling unsigned index stops
        // before it could wrap past zero.
        for (std::size_t i = std::min(kMaxHeaderLineLength, rest.size() - 1); i >= min_break; --i) {
            if (IsBlank(rest[i])) {
                at = i;
                break;
            }
        }
        for (std::size_t i = std::max(min_break, kMaxHeaderLineLength + 1);
             at == std::string::npos && i < rest.size(); ++i) {
            if (IsBlank(rest[i])) {
                at = i;
            }
        }
        if (at == std::string::npos) {
            break;
        }
        const std::string_view piece = TrimRight(std::string_view(rest).substr(0, at));
        const std::string_view tail = TrimLeft(std::string_view(rest).substr(at));
        // Only blanks follow the break, so the trimmed piece becomes the final line instead of an
        // empty continuation.
        if (tail.empty()) {
            rest = std::string(piece);
            break;
        }
        out.emplace_back(piece);
        // Each continuation starts with a single space. min_break is set to 2 so that space is
        // never chosen as a break, which would leave an empty piece.
        rest = " " + std::string(tail);
        min_break = 2;
    }
    out.emplace_back(TrimRight(rest));
}

}  // namespace

// Tab, DEL and any byte of 0x80 or above fail the test; empty text passes.
bool IsPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// frame is the fixed cost of one word, e.g. 7 + 5 = 12 for "UTF-8". If first_room is 20, that
// leaves fewer than 12 bytes of text (20 < 24), so the first word is allowed the full 75 instead.
std::string EncodeWords(std::string_view text, std::string_view charset, std::size_t first_room) {
    const std::size_t frame = kEncodedWordFrame + charset.size();
    std::size_t limit = std::min(first_room, kMaxEncodedWordLength);
    if (limit < frame + kMinEncodedText) {
        limit = kMaxEncodedWordLength;
    }
    std::string words;
    std::string payload;
    // Every word after the first starts on a new folded line, so its limit goes back to 75.
    const auto finish_word = [&] {
        if (!words.empty()) {
            words += kEncodedWordBreak;
        }
        words += fmt::format("=?{}?Q?{}?=", charset, payload);
        payload.clear();
        limit = kMaxEncodedWordLength;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length =
            std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        std::string encoded;
        for (std::size_t k = 0; k < length; ++k) {
            encoded += QEncodeByte(static_cast<unsigned char>(text[i + k]));
        }
        // A UTF-8 character is never split between words. Because the payload must be non-empty
        // before a word is closed, each word holds at least one character, even if that character
        // alone goes over the limit.
        if (!payload.empty() && frame + payload.size() + encoded.size() > limit) {
            finish_word();
        }
        payload += encoded;
        i += length;
    }
    // Empty text still produces one encoded word with an empty payload.
    if (!payload.empty() || words.empty()) {
        finish_word();
    }
    return words;
}

std::string FormatMailbox(const Mailbox& mailbox, std::string_view charset) {
    if (mailbox.name.empty()) {
        return mailbox.address;
    }
    if (!IsPrintableAscii(mailbox.name)) {
        return fmt::format("{} <{}>", EncodeWords(mailbox.name, charset), mailbox.address);
    }
    std::string quoted = "\"";
    // A backslash or double quote in the name gets a backslash in front, e.g. Ann "A" becomes "Ann
    // \"A\"".
    for (const char c : mailbox.name) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return fmt::format("{}\" <{}>", quoted, mailbox.address);
}

// Splitting at each single space means two spaces in a row give an empty word. That empty word
// counts as printable and is written back as it was, so the original spacing is kept.
std::string EncodeSubject(std::string_view subject, std::string_view charset, std::size_t column) {
    std::vector<std::string_view> words;
    for (std::size_t begin = 0;;) {
        const auto end = subject.find(' ', begin);
        words.push_back(subject.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos) {
            break;
        }
        begin = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < words.size();) {
        if (i > 0) {
            out += ' ';
        }
        if (IsPrintableAscii(words[i])) {
            out += words[i++];
            continue;
        }
        // A run of words that need encoding becomes one encoded text, blanks included.
        std::string run(words[i++]);
        // A run ends at an empty word, so a double space between non-ASCII words stays outside the
        // encoded text. A single space inside the run is encoded as "_".
        while (i < words.size() && !words[i].empty() && !IsPrintableAscii(words[i])) {
            run += ' ';
            run += words[i++];
        }
        // Once an encoded word has started a new line, the current column is no longer tracked, so
        // later runs get the full 75. Example: with column 9 and out = "Re: ", used is 13 and room
        // is 65.
        const bool on_first_line = out.find(kLineEnd) == std::string::npos;
        const std::size_t used = column + out.size();
        const std::size_t room = on_first_line && used < kMaxHeaderLineLength
                                     ? kMaxHeaderLineLength - used
                                     : kMaxEncodedWordLength;
        out += EncodeWords(run, charset, room);
    }
    return out;
}

std::string FormatMailDate(const MailDate& date) {
    const auto& t = date.local;
    const std::int64_t days =
        DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    // For 1970-01-01 days % 7 is 0, and (0 + 11) % 7 = 4 gives "Thu". For negative days the
    // remainder lies between -6 and 0, and adding 11 keeps the index from going negative.
    const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);  // 1970-01-01: Thursday
    const int offset = date.utc_offset_minutes;
    const int magnitude = offset < 0 ? -offset : offset;
    // The month is clamped only to pick its name; the day, year and time are printed as they are
    // given.
    const auto month = static_cast<std::size_t>(std::clamp(t.month, 1, 12) - 1);
    // An offset of -330 minutes gives magnitude 330 and prints as "-0530".
    return fmt::format("{}, {} {} {} {:02}:{:02}:{:02} {}{:02}{:02}", kDayNames[weekday], t.day,
                       kMonthNames[month], t.year, t.hour, t.minute, t.second,
                       offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::vector<std::string> FoldHeaderLine(std::string_view line) {
    std::vector<std::string> out;
    bool first_line = true;
    for (std::size_t begin = 0;;) {
        // The CR LF breaks come from kEncodedWordBreak. Only the first piece follows the "Name: "
        // rule for min_break.
        const auto end = line.find(kLineEnd, begin);
        FoldPhysicalLine(line.substr(begin, end == std::string_view::npos ? end : end - begin),
                         first_line, out);
        if (end == std::string_view::npos) {
            break;
        }
        begin = end + kLineEnd.size();
        first_line = false;
    }
    return out;
}

std::vector<std::string> FormatHeaderLines(const MailMessage& message, std::string_view mail_agent,
                                           std::string_view charset) {
    std::string recipients;
    for (const Mailbox& recipient : message.recipients) {
        if (!recipients.empty()) {
            recipients += kRecipientSeparator;
        }
        recipients += FormatMailbox(recipient, charset);
    }
    // The column where the value starts, e.g. 9 for "Subject" and 10 for "X-Mailer".
    const auto column = [](std::string_view name) { return name.size() + kHeaderSeparator.size(); };
    // The array order is the order in which the headers are sent. The mail agent also goes through
    // EncodeSubject, so non-ASCII in it is encoded in the same way.
    const std::pair<std::string_view, std::string> fields[] = {
        {kFromHeader, FormatMailbox(message.sender, charset)},
        {kSubjectHeader, EncodeSubject(message.subject, charset, column(kSubjectHeader))},
        {kToHeader, recipients},
        {kDateHeader, FormatMailDate(message.date)},
        {kPriorityHeader, std::string(kNormalPriority)},
        {kMailerHeader, EncodeSubject(mail_agent, charset, column(kMailerHeader))},
        {kMessageIdHeader, message.message_id},
        {kMimeVersionHeader, std::string(kMimeVersion)},
        {kContentTypeHeader, fmt::format("{}{}", kPlainTextType, charset)},
        {kTransferEncodingHeader,
         std::string(EncodingName(BodyEncodingOf(SplitBodyLines(message.body_lines))))},
    };
    std::vector<std::string> lines;
    for (const auto& [name, value] : fields) {
        // An empty Message-ID or mail agent drops its header entirely instead of sending "Name: "
        // with nothing after it.
        if (value.empty()) {
            continue;
        }
        for (std::string& line :
             FoldHeaderLine(fmt::format("{}{}{}", name, kHeaderSeparator, value))) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<std::string> FormatBodyLines(const std::vector<std::string>& lines) {
    const std::vector<std::string> split = SplitBodyLines(lines);
    const BodyEncoding encoding = BodyEncodingOf(split);
    std::vector<std::string> out;
    const auto add = [&out](std::string line) {
        // Dot-stuffing: it is applied after quoted-printable splitting, so every piece that will
        // be sent is covered and none can be read as the end of data.
        if (line.starts_with('.')) {
            line.insert(line.begin(), '.');
        }
        out.push_back(std::move(line));
    };
    for (const std::string& line : split) {
        // 7-bit lines go out as they are. Otherwise each line can become several quoted-printable
        // pieces.
        if (encoding == BodyEncoding::k7Bit) {
            add(line);
            continue;
        }
        for (std::string& piece : QuotedPrintableLines(line)) {
            add(std::move(piece));
        }
    }
    return out;
}

}  // namespace raid::mail
