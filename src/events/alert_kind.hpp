#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace raid::events {

// The kinds of alert, as the event engine raises them and the notification mail names them.
enum class MailEventKind : std::uint8_t {
    kHddFail = 1,        // "Hard Disks Fail"
    kDeviceRemoved = 2,  // "Device Removed"
    kOverHeat = 3,       // "Over Heat"
    kFanFail = 4,        // "Fan Fail"
    kSmartError = 5,     // "SMART Error": a drive's SMART verdict turned Error
    kSmartWarning = 6,   // "SMART Warning": a drive's SMART verdict turned Warning
};

struct MailEventKindInfo {
    MailEventKind kind;
    std::string_view symbol;        // HddFail
    std::string_view name;          // in the mail text file names and the transport window's tabs
    std::uint32_t suppression_bit;  // set in "EMailSend": no mail of this kind
    bool editable;                  // its subject and contents are edited on the E-mail page
    bool names_drive;               // the alert concerns one drive, not the whole enclosure
};

inline constexpr std::array<MailEventKindInfo, 6> kMailEventKinds = {{
    {MailEventKind::kHddFail, "HddFail", "Hard Disks Fail", 0x01, true, true},
    {MailEventKind::kDeviceRemoved, "DeviceRemoved", "Device Removed", 0x02, true, false},
    {MailEventKind::kOverHeat, "OverHeat", "Over Heat", 0x04, false, false},
    {MailEventKind::kFanFail, "FanFail", "Fan Fail", 0x08, false, false},
    {MailEventKind::kSmartError, "SmartError", "SMART Error", 0x10, false, true},
    {MailEventKind::kSmartWarning, "SmartWarning", "SMART Warning", 0x20, false, true},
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

constexpr const MailEventKindInfo& KindInfo(MailEventKind kind) {
    return kMailEventKinds[static_cast<std::size_t>(kind) - 1];
}

// The kind whose symbol or kind name is `text`, ignoring letter case.
std::optional<MailEventKind> FindMailEventKind(std::string_view text);

}  // namespace raid::events
