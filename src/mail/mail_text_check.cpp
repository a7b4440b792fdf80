/*
 * Decides whether a subject or contents text can go into a mail. A line may hold no CR, LF or NUL
 * and must stay within a byte limit, and each fault comes back as a phrase that the caller
 * prefixes.
 */
#include "mail/mail_text_check.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace raid::mail {

namespace {

// Characters a text line never holds, each with how a message names it.
struct ForbiddenCharacter {
    char c;
    std::string_view name;
};
// These are searched in this order, so a line holding both an LF and a NUL is reported as holding
// the LF.
constexpr ForbiddenCharacter kForbidden[] = {
    {'\r', "a carriage return (CR)"},
    {'\n', "a line feed (LF)"},
    {'\0', "a NUL character"},
};

// Why one line cannot be mailed, or nothing.
std::optional<std::string> LineFault(std::string_view line, std::size_t max_bytes) {
    const auto* found = std::find_if(
        std::begin(kForbidden), std::end(kForbidden),
        [line](const ForbiddenCharacter& f) { return line.find(f.c) != std::string_view::npos; });
    if (found != std::end(kForbidden)) {
        return fmt::format("holds {}", found->name);
    }
    if (line.size() > max_bytes) {
        return fmt::format("is {} bytes long, more than {}", line.size(), max_bytes);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SubjectTextFault(std::string_view subject) {
    return LineFault(subject, kMaxSubjectTextBytes);
}

std::optional<std::string> ContentsTextFault(const std::vector<std::string>& lines) {
    // Stops at the first faulty line, which the message numbers from 1.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<std::string> fault = LineFault(lines[i], kMaxContentsLineBytes)) {
            return fmt::format("line {} of the contents {}", i + 1, *fault);
        }
    }
    return std::nullopt;
}

}  // namespace raid::mail
