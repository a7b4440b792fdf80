#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/mail_event_kind.hpp"

namespace raid::mail {

// What the composer makes of an event: its kind and its description of the event and the
// enclosure, one line per entry without line ends.
struct PendingNotification {
    MailEventKind kind = MailEventKind::kHddFail;  // PendingKind
    std::vector<std::string> event_text;           // EventText
};

// Bits of MailRequest, the byte through which the console asks the mail worker for work.
inline constexpr std::uint8_t kReloadSettings = 0x01;

}  // namespace raid::mail
