#pragma once

#include <cstddef>
#include <string_view>

namespace raid::mail {

// The longest address mail servers take.
inline constexpr std::size_t kMaxAddressChars = 254;

// True for text that can go into a mail header or command as it is: no control character at
// all, CR and LF above all.
bool PlainLine(std::string_view text);

// True for "local@domain": printable ASCII, one "@", both sides non-empty, no spaces or the
// characters that delimit addresses in a header or command ("<>()[]\\,;:\""), a domain of
// dot-separated labels, at most 254 characters. The one rule for every address the console
// stores or sends to.
bool LooksLikeAddress(std::string_view address);

}  // namespace raid::mail
