#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mail/mail_event_kind.hpp"
#include "mail/pending_notification.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "model/smart_records.hpp"

namespace raid::mail {

// What a notification is composed from: the device list as published when the event was seen,
// the records of the listed enclosures, and the "EMailSend" mask of kinds not to mail.
struct NotificationSources {
    const model::DeviceList& devices;
    const model::EnclosureRecords& records;
    std::uint32_t suppressed_kinds = 0;
    // The drives' SMART verdicts, named by the SMART kinds; none: the kind's name stands alone.
    const model::SmartRecords* smart = nullptr;
};

// The notification for an event of the enclosure at `position` of the device list: its kind
// and the lines describing the event and the enclosure's state. `drive` is 0 (HDD1) or 1 (HDD2)
// for kHddFail and the SMART kinds, and 0 otherwise. nullopt when the kind is suppressed: nothing
// is to be sent. Every enclosure notifies, whatever pages its window offers: a schedule-backup
// enclosure has no E-mail page, yet its failed drive must be heard of. A position beyond the list
// gives a notification without lines.
std::optional<PendingNotification> ComposeNotification(MailEventKind kind, std::size_t position,
                                                       int drive,
                                                       const NotificationSources& sources);

// The name of a drive's SATA link speed code: "1.5G", "3G", "6G", or empty when unknown.
std::string_view LinkSpeedName(unsigned code);

}  // namespace raid::mail
