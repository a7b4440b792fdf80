#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "events/notifier.hpp"

namespace raid::mail {

// The kinds of notification mail, as the event engine asks for them.
using events::MailEventKind;

struct MailEventKindInfo {
    MailEventKind kind;
    std::string_view symbol;        // HddFail
    std::string_view name;          // in the mail text file names and the transport window's tabs
    std::uint32_t suppression_bit;  // set in "EMailSend": no mail of this kind
    bool editable;                  // its subject and contents are edited on the E-mail page
};

inline constexpr std::array<MailEventKindInfo, 6> kMailEventKinds = {{
    {MailEventKind::kHddFail, "HddFail", "Hard Disks Fail", 0x01, true},
    {MailEventKind::kDeviceRemoved, "DeviceRemoved", "Device Removed", 0x02, true},
    {MailEventKind::kOverHeat, "OverHeat", "Over Heat", 0x04, false},
    {MailEventKind::kFanFail, "FanFail", "Fan Fail", 0x08, false},
    {MailEventKind::kSmartError, "SmartError", "SMART Error", 0x10, false},
    {MailEventKind::kSmartWarning, "SmartWarning", "SMART Warning", 0x20, false},
}};
static_assert([] {
    for (std::size_t i = 0; i < kMailEventKinds.size(); ++i) {
        if (static_cast<std::size_t>(kMailEventKinds[i].kind) != i + 1 ||
            kMailEventKinds[i].suppression_bit != 1U << i) {
            return false;
        }
    }
    return true;
}());

// The kinds whose texts the E-mail page edits, in the order of its pages.
inline constexpr std::array<MailEventKind, 2> kEditableKinds = {MailEventKind::kHddFail,
                                                                MailEventKind::kDeviceRemoved};

constexpr const MailEventKindInfo& KindInfo(MailEventKind kind) {
    return kMailEventKinds[static_cast<std::size_t>(kind) - 1];
}

// The kind whose symbol or kind name is `text`, ignoring letter case.
std::optional<MailEventKind> FindMailEventKind(std::string_view text);

}  // namespace raid::mail
