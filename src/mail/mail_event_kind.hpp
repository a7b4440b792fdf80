#pragma once

#include <array>

#include "events/alert_kind.hpp"

namespace raid::mail {

// The kinds of notification mail, as the event engine raises them.
using events::FindMailEventKind;
using events::KindInfo;
using events::kMailEventKinds;
using events::MailEventKind;
using events::MailEventKindInfo;

// The kinds whose texts the E-mail page edits, in the order of its pages.
inline constexpr std::array<MailEventKind, 2> kEditableKinds = {MailEventKind::kHddFail,
                                                                MailEventKind::kDeviceRemoved};

}  // namespace raid::mail
