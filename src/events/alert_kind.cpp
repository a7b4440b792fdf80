/*
 * Looks up an alert kind from text by walking the kind table and comparing each entry's symbol and
 * its name with the text, with ASCII letter case ignored.
 */
#include "events/alert_kind.hpp"

#include <algorithm>

namespace raid::events {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // Only A to Z are folded, by adding 32, so every other byte, accented letters included, must
    // match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<MailEventKind> FindMailEventKind(std::string_view text) {
    for (const MailEventKindInfo& info : kMailEventKinds) {
        if (SameIgnoringCase(text, info.symbol) || SameIgnoringCase(text, info.name)) {
            return info.kind;
        }
    }
    return std::nullopt;
}

}  // namespace raid::events
