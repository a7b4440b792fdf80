/*
 * Prepares mail body lines for sending. SplitBodyLines turns every embedded line end into a line
 * break of its own, and BodyEncodingOf then picks 7bit only when every line is short ASCII without
 * NUL. Otherwise QuotedPrintableLines is applied per line, escaping other bytes as "=XX" and
 * breaking long lines with soft breaks.
 */
#include "mail/body_encoding.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace raid::mail {

namespace {

constexpr std::string_view k7BitName = "7bit";
constexpr std::string_view kQuotedPrintableName = "quoted-printable";
constexpr char kSoftBreak = '=';
// Bytes quoted-printable keeps as they are: printable ASCII but "=" (RFC 2045, 6.7 (2)).
constexpr unsigned char kFirstLiteral = '!';
constexpr unsigned char kLastLiteral = '~';

bool Is7BitByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte != 0 && byte < 0x80;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::string_view EncodingName(BodyEncoding encoding) {
    return encoding == BodyEncoding::k7Bit ? k7BitName : kQuotedPrintableName;
}

std::vector<std::string> SplitBodyLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::string current;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\r' && line[i] != '\n') {
                current += line[i];
                continue;
            }
            if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
                ++i;  // CR LF is one line end
            }
            out.push_back(std::move(current));
            current.clear();
        }
        // The text after the last line end is kept even when empty, so "a\n" gives "a" and "", and
        // an empty input line gives one empty line.
        out.push_back(std::move(current));
    }
    return out;
}

BodyEncoding BodyEncodingOf(const std::vector<std::string>& lines) {
    const bool plain = std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.size() <= kMaxLineOctets && std::all_of(line.begin(), line.end(), Is7BitByte);
    });
    return plain ? BodyEncoding::k7Bit : BodyEncoding::kQuotedPrintable;
}

std::vector<std::string> QuotedPrintableLines(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool last = i + 1 == line.size();
        // A blank stays literal only when it is not the line's last byte: "a " becomes "a=20".
        const bool literal = (byte >= kFirstLiteral && byte <= kLastLiteral && c != kSoftBreak) ||
                             (IsBlank(c) && !last);
        const std::string encoded = literal ? std::string(1, c) : fmt::format("={:02X}", byte);
        // Every line but the last needs room for its soft break.
        if (current.size() + encoded.size() + 1 > kMaxQuotedPrintableLine) {
            // An encoded unit is never split across lines: with 75 characters in current and "=E9"
            // next, 75 + 3 + 1 > 76, so current leaves as 76 characters with its '=' and "=E9"
            // opens the next line.
            out.push_back(current + kSoftBreak);
            current.clear();
        }
        current += encoded;
    }
    // The last line carries no soft break; an empty input still yields one empty line.
    out.push_back(std::move(current));
    return out;
}

}  // namespace raid::mail
