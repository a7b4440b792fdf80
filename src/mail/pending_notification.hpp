#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/mail_event_kind.hpp"

namespace raid::mail {

// What the composer leaves for the dispatcher: the kind of the latest composition and its
// description of the event and the enclosure, one line per entry without line ends. A newer
// composition replaces an older one that has not been sent yet.
struct PendingNotification {
    MailEventKind kind = MailEventKind::kHddFail;  // PendingKind
    std::vector<std::string> event_text;           // EventText
};

// Bits of MailRequest, the byte through which the console asks the mail worker for work.
inline constexpr std::uint8_t kReloadSettings = 0x01;
inline constexpr std::uint8_t kSendPending = 0x02;

}  // namespace raid::mail
