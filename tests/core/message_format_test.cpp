/*
 * Checks how outgoing mail becomes text lines: mailbox display names, Q-encoded words and their
 * splitting, header order and folding, the date form, body line endings and dot-stuffing, the
 * transfer encoding chosen for a body, quoted-printable wrapping and Base64. Each test builds a
 * MailMessage or raw strings, calls one formatting function, and then either compares the exact
 * lines or decodes them back to the input. DecodeQuotedPrintable reverses soft breaks and =XX
 * escapes so the quoted-printable test can compare bytes.
 */
#include "mail/message_format.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/base64.hpp"
#include "mail/body_encoding.hpp"

namespace raid::mail {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(MailboxFormat, BareQuotedOrEncoded) {
    const struct {
        Mailbox mailbox;
        std::string shown;
    } cases[] = {
        {{"", "raid@example.com"}, "raid@example.com"},
        {{"RAID Console", "raid@example.com"}, "\"RAID Console\" <raid@example.com>"},
        {{"Say \"hi\" \\ bye", "a@b.c"}, "\"Say \\\"hi\\\" \\\\ bye\" <a@b.c>"},
        {{"Jürgen Groß", "j@b.c"}, "=?UTF-8?Q?J=C3=BCrgen_Gro=C3=9F?= <j@b.c>"},
        {{"tab\there", "t@b.c"}, "=?UTF-8?Q?tab=09here?= <t@b.c>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatMailbox(c.mailbox, kUtf8Charset), c.shown);
    }
}

TEST(EncodedWords, QEncodingKeepsOnlySafeBytes) {
    // Letters pass unchanged and the blank becomes _, while =, ?, _ and . are escaped as =3D, =3F,
    // =5F and =2E.
    EXPECT_EQ(EncodeWords("a b=c?d_e.f", kUtf8Charset), "=?UTF-8?Q?a_b=3Dc=3Fd=5Fe=2Ef?=");
}

TEST(EncodedWords, LongTextSplitsIntoWordsOfWholeCharacters) {
    std::string text;
    // 40 repetitions make 120 bytes, so with a first-word limit of 40 the text needs at least
    // three words.
    for (int i = 0; i < 40; ++i) {
        text += "äb";  // a two-byte character and one byte, so splits fall everywhere
    }
    // The third argument bounds only the first word, as the checks below test; later words are
    // held to kMaxEncodedWordLength.
    const std::string words = EncodeWords(text, kUtf8Charset, 40);
    std::vector<std::string> pieces;
    // Splits the output at each kEncodedWordBreak; the last piece runs to the end.
    for (std::size_t begin = 0;;) {
        const auto end = words.find(kEncodedWordBreak, begin);
        pieces.push_back(words.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) {
            break;
        }
        begin = end + kEncodedWordBreak.size();
    }
    ASSERT_GT(pieces.size(), 2u);
    EXPECT_LE(pieces.front().size(), 40u);
    std::string decoded;
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), kMaxEncodedWordLength);
        ASSERT_THAT(piece, StartsWith("=?UTF-8?Q?"));
        // Strips the 10-character prefix "=?UTF-8?Q?" and the 2-character "?=" to leave the
        // payload.
        const std::string payload = piece.substr(10, piece.size() - 12);
        // Each word ends after a whole character: never inside "=C3=A4".
        EXPECT_FALSE(payload.ends_with("=C3")) << piece;
        for (std::size_t i = 0; i < payload.size(); ++i) {
            if (payload[i] == '=') {
                // Reads the two hex digits after '=' as one byte and skips them; the text holds no
                // blank, so '_' needs no handling here.
                decoded += static_cast<char>(std::stoi(payload.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += payload[i];
            }
        }
    }
    // Joining the decoded payloads must give back every byte in order, so no character was lost or
    // repeated at a split.
    EXPECT_EQ(decoded, text);
}

TEST(HeaderLines, OrderQuotingEncodingAndLeftOutHeaders) {
    MailMessage message;
    message.sender = {"", "raid@example.com"};
    message.subject = "Festplatte ausgefallen: Gerät 1 überhitzt";
    message.recipients = {{"Ädmin", "admin@example.com"}, {"Ops", "ops@example.com"}};
    message.date = {{2028, 2, 29, 23, 5, 0}, -210};
    // With an empty mailer name no X-Mailer line appears. Only the subject words with non-ASCII
    // bytes are encoded, and the folded continuation starts with a blank. An offset of -210
    // minutes prints as -0330.
    EXPECT_THAT(
        FormatHeaderLines(message, "", kUtf8Charset),
        ElementsAre("From: raid@example.com",
                    "Subject: Festplatte ausgefallen: =?UTF-8?Q?Ger=C3=A4t?= 1",
                    " =?UTF-8?Q?=C3=BCberhitzt?=",
                    "To: =?UTF-8?Q?=C3=84dmin?= <admin@example.com>, \"Ops\" "
                    "<ops@example.com>",
                    "Date: Tue, 29 Feb 2028 23:05:00 -0330", "X-Priority: 3", "MIME-Version: 1.0",
                    "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 7bit"));
}

TEST(HeaderLines, LongLinesFoldAtBlanksWithinTheLimit) {
    MailMessage message;
    message.sender = {"", "raid@example.com"};
    for (int i = 0; i < 8; ++i) {
        message.recipients.push_back({"", "administrator" + std::to_string(i) + "@example.com"});
    }
    // The subject mixes a run of three blanks, an encoded word and a 70-letter word that cannot be
    // broken, and eight long addresses overflow the To line.
    message.subject = std::string(30, 'x') + " " + std::string(30, 'y') + "   " +
                      std::string(30, 'z') + " ünd " + std::string(70, 'w');
    message.date = {{2026, 1, 1, 0, 0, 0}, 0};
    const auto lines = FormatHeaderLines(message, "RAID Console", kUtf8Charset);
    std::string unfolded;
    for (const std::string& line : lines) {
        if (line.size() > kMaxHeaderLineLength) {
            // Only a word with no blank to break at may stay longer.
            EXPECT_EQ(line.substr(1).find(' '), std::string::npos) << line;
        }
        EXPECT_FALSE(line.ends_with(' ')) << line;
        // Continuations are appended with their leading blank and every other line after a
        // newline, so the result has one line per header and starts with a newline.
        unfolded += line.starts_with(' ') || line.starts_with('\t') ? line : "\n" + line;
    }
    // Because of that leading newline, the first header is read from index 1.
    EXPECT_EQ(unfolded.substr(1, unfolded.find('\n', 1) - 1), "From: raid@example.com");
    EXPECT_NE(unfolded.find("\nTo: administrator0@example.com, administrator1@example.com, "),
              std::string::npos);
    EXPECT_NE(unfolded.find(" administrator7@example.com\n"), std::string::npos);
    // The three blanks between the y and z runs come back as one.
    EXPECT_NE(unfolded.find("\nSubject: " + std::string(30, 'x') + " " + std::string(30, 'y') +
                            " " + std::string(30, 'z') +
                            " =?UTF-8?Q?=C3=BCnd?= " + std::string(70, 'w') + "\n"),
              std::string::npos)
        << unfolded;
    // A non-empty mailer name adds the X-Mailer header.
    EXPECT_THAT(lines, ::testing::Contains("X-Mailer: RAID Console"));
}

TEST(MailDate, EnglishNamesNoLeadingZeroAndOffset) {
    // The day has no leading zero, and the offset in minutes prints as sign, hours and minutes: 60
    // gives +0100, -330 gives -0530 and 345 gives +0545.
    const struct {
        MailDate date;
        std::string text;
    } cases[] = {
        {{{2026, 12, 13, 3, 7, 9}, 60}, "Sun, 13 Dec 2026 03:07:09 +0100"},
        {{{2026, 1, 5, 23, 59, 59}, 0}, "Mon, 5 Jan 2026 23:59:59 +0000"},
        {{{2028, 2, 29, 12, 0, 0}, -330}, "Tue, 29 Feb 2028 12:00:00 -0530"},
        {{{1999, 12, 31, 0, 0, 0}, 345}, "Fri, 31 Dec 1999 00:00:00 +0545"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatMailDate(c.date), c.text);
    }
}

// Servers that guard against SMTP smuggling refuse a lone CR or LF: every one ends a line.
TEST(BodyLines, EveryLineEndIsCrLfAndDotsAreStuffed) {
    // A lone LF, a lone CR and CRLF each end one line, so "e\r" gives "e" and an empty line. A
    // line that starts with a dot after the split gets a second dot.
    EXPECT_THAT(FormatBodyLines({".", "..x", "plain", "", "a\nb", "a\n.b", "x\r\n.y", "c\r.d",
                                 "e\r", "\n=========== [System Information] =============="}),
                ElementsAre("..", "...x", "plain", "", "a", "b", "a", "..b", "x", "..y", "c", "..d",
                            "e", "", "", "=========== [System Information] =============="));
}

TEST(BodyLines, TransferEncodingFollowsTheBody) {
    // One octet over kMaxLineOctets; a line of exactly kMaxLineOctets still goes as 7bit.
    const std::string long_line(kMaxLineOctets + 1, 'x');
    // A tab stays 7bit, while a too-long line, a UTF-8 byte or a NUL forces quoted-printable; the
    // NUL string needs its explicit length of 8.
    const struct {
        std::vector<std::string> body;
        BodyEncoding encoding;
    } cases[] = {
        {{"plain ASCII", "\ttabbed", ""}, BodyEncoding::k7Bit},
        {{std::string(kMaxLineOctets, 'x')}, BodyEncoding::k7Bit},
        {{long_line}, BodyEncoding::kQuotedPrintable},
        {{"Ger\xC3\xA4t"}, BodyEncoding::kQuotedPrintable},
        {{std::string("nul\0here", 8)}, BodyEncoding::kQuotedPrintable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BodyEncodingOf(SplitBodyLines(c.body)), c.encoding) << c.body.front().size();
        MailMessage message;
        message.body_lines = c.body;
        // The header must name the same encoding that was chosen from the body lines.
        EXPECT_THAT(FormatHeaderLines(message, "", kUtf8Charset),
                    ::testing::Contains("Content-Transfer-Encoding: " +
                                        std::string(EncodingName(c.encoding))));
    }
}

// Decodes quoted-printable lines back into one line.
std::string DecodeQuotedPrintable(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // A trailing '=' is a soft break: it is dropped and the next line joins with no line
        // break, so all the lines decode into one.
        const bool soft = line.ends_with('=');
        const std::string_view content(line.data(), line.size() - (soft ? 1 : 0));
        for (std::size_t i = 0; i < content.size(); ++i) {
            if (content[i] == '=') {
                text += static_cast<char>(
                    std::stoi(std::string(content.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                text += content[i];
            }
        }
    }
    return text;
}

TEST(BodyLines, QuotedPrintableBreaksLongLinesSoftlyAndKeepsEveryByte) {
    std::string line;
    // 1000 repetitions of 7 bytes give 7000, and the blank and tab added after make 7002, far
    // longer than one line.
    for (int i = 0; i < 1000; ++i) {
        line += "Gr\xC3\xBC=\x01 ";  // 8-bit text, "=", a control byte, a blank
    }
    line += " \t";  // blanks at the end must survive
    const std::vector<std::string> sent = FormatBodyLines({line, ".dot"});
    // Everything except the last line, which is the stuffed ".dot".
    std::vector<std::string> first(sent.begin(), sent.end() - 1);
    for (const std::string& piece : first) {
        EXPECT_LE(piece.size(), kMaxQuotedPrintableLine) << piece;
        for (const char c : piece) {
            // Only printable ASCII may appear in a piece, so the 8-bit bytes, '=' and the control
            // byte must all be escaped.
            EXPECT_TRUE(c >= ' ' && c <= '~') << piece;
        }
    }
    EXPECT_EQ(DecodeQuotedPrintable(first), line);
    EXPECT_FALSE(first.back().ends_with(' ')) << "a trailing blank left bare";
    // Dot-stuffing still applies to the line that follows the quoted-printable one.
    EXPECT_EQ(sent.back(), "..dot");
}

TEST(Base64, Credentials) {
    // Each three input bytes give four characters; one leftover byte pads with == and two pad with
    // =, as "u", "us" and "user" show.
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("u"), "dQ==");
    EXPECT_EQ(Base64Encode("us"), "dXM=");
    EXPECT_EQ(Base64Encode("user"), "dXNlcg==");
    // The NUL-separated user and secret need the explicit length 12, or the string would end at
    // the first NUL.
    EXPECT_EQ(Base64Encode(std::string("\0user\0secret", 12)), "AHMyIYPRs7KhncL7");
    // Bytes above 0x7F encode too: 0xFF 0xFE 0xFD gives //79.
    EXPECT_EQ(Base64Encode("\xff\xfe\xfd"), "//79");
}

}  // namespace
}  // namespace raid::mail
