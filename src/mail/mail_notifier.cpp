#include "mail/mail_notifier.hpp"

#include <utility>

namespace raid::mail {

void MailNotifier::ComposeNotification(events::MailEventKind kind, std::size_t position,
                                       int drive) {
    const std::uint32_t suppressed = sources_.suppressed_kinds ? sources_.suppressed_kinds() : 0;
    std::optional<PendingNotification> composed = mail::ComposeNotification(
        kind, position, drive, {sources_.devices, sources_.records, suppressed, sources_.smart});
    if (!composed) {
        // Suppressed. A notification still waiting keeps its lines: clearing them would send
        // its kind's mail without saying what happened.
        return;
    }
    pending_ = std::move(*composed);
    if (sources_.request_send) {
        sources_.request_send();
    }
}

}  // namespace raid::mail
