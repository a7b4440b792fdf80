/*
 * Builds the one-line report name of an alert from its facts. Enclosure positions and drives are
 * numbered from 1.
 */
#include "events/alert.hpp"

#include <fmt/format.h>

namespace raid::events {

std::string_view AlertKindName(MailEventKind kind) {
    return KindInfo(kind).name;
}

std::string AlertSummary(const AlertFacts& facts) {
    // Example: position 0 with drive 1 gives "D1 HDD2". A drive of -1 leaves the HDD part out.
    std::string summary = fmt::format("D{}", facts.position + 1);
    if (facts.drive >= 0) {
        summary += fmt::format(" HDD{}", facts.drive + 1);
    }
    summary += fmt::format(" {}", AlertKindName(facts.kind));
    if (!facts.serial.empty()) {
        summary += fmt::format(" (serial {})", facts.serial);
    }
    if (facts.cause == AlertCause::kReminder) {
        summary += fmt::format(", reminder: since {}", facts.since);
    }
    return summary;
}

}  // namespace raid::events
