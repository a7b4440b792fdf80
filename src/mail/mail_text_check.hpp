#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/body_encoding.hpp"

namespace raid::mail {

// The longest subject text of the user's own: with the program's "[... Message] " in front it
// still folds into header lines a server takes.
inline constexpr std::size_t kMaxSubjectTextBytes = 250;
// The longest line of the user's contents text.
inline constexpr std::size_t kMaxContentsLineBytes = kMaxLineOctets;

// Why a subject text cannot be mailed ("holds a carriage return (CR)", "is 300 bytes long, more
// than 250"), or nothing when it can: no CR, LF or NUL, at most kMaxSubjectTextBytes.
std::optional<std::string> SubjectTextFault(std::string_view subject);

// Why contents lines cannot be mailed ("line 3 of the contents holds a NUL character"), or
// nothing when they
// can: no CR, LF or NUL in a line, none longer than kMaxContentsLineBytes.
std::optional<std::string> ContentsTextFault(const std::vector<std::string>& lines);

}  // namespace raid::mail
