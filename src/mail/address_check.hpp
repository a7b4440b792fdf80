#pragma once

#include <cstddef>
#include <string_view>

namespace raid::mail {

// The longest address mail servers take.
inline constexpr std::size_t kMaxAddressChars = 254;

// True for text that can go into a mail header or command as it is: no control character at
// all, CR and LF above all.
bool PlainLine(std::string_view text);

// True for "local@domain": one "@", both sides non-empty, no spaces, controls or the
// characters that delimit addresses in a header ("<>,;\"()[]\\"), and a domain of
// dot-separated labels.
bool LooksLikeAddress(std::string_view address);

}  // namespace raid::mail
