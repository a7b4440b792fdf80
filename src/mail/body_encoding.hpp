#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace raid::mail {

// The longest line a mail may hold, CR LF not counted (RFC 5322, 2.1.1).
inline constexpr std::size_t kMaxLineOctets = 998;
// The longest line of quoted-printable text, its soft break "=" included (RFC 2045, 6.7).
inline constexpr std::size_t kMaxQuotedPrintableLine = 76;

// How the body travels; the names are the values of "Content-Transfer-Encoding".
enum class BodyEncoding {
    k7Bit,             // US-ASCII without NUL, every line within kMaxLineOctets: as it is
    kQuotedPrintable,  // anything else: 8-bit bytes and NUL as "=XX", long lines softly broken
};
std::string_view EncodingName(BodyEncoding encoding);

// The body's lines with every line end inside them made a line break of its own: a CR LF, a
// lone CR and a lone LF each end a line ("\nText" is an empty line and "Text").
std::vector<std::string> SplitBodyLines(const std::vector<std::string>& lines);

// The encoding `lines` (split already) need.
BodyEncoding BodyEncodingOf(const std::vector<std::string>& lines);

// One line (no CR or LF in it) in quoted-printable: the lines sent, all but the last ending in
// a soft break "=", none longer than kMaxQuotedPrintableLine. Blanks at the end of the line
// are encoded so that no transport can strip them.
std::vector<std::string> QuotedPrintableLines(std::string_view line);

}  // namespace raid::mail
