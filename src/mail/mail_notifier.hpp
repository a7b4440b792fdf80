#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "events/notifier.hpp"
#include "mail/notification_composer.hpp"
#include "mail/pending_notification.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"

namespace raid::mail {

// Turns the event engine's notifications into the pending notification the mail worker sends.
// Runs where the engine runs; reads the engine's device list and records as they are at the call.
class MailNotifier final : public events::Notifier {
  public:
    struct Sources {
        const model::DeviceList& devices;        // the published list
        const model::EnclosureRecords& records;  // by slot
        // The "EMailSend" mask of the settings in use; 0 when none are loaded.
        std::function<std::uint32_t()> suppressed_kinds;
        // Asks the mail worker to send the pending notification (MailRequest kSendPending).
        std::function<void()> request_send;
        // The drives' SMART verdicts, for the SMART kinds.
        const model::SmartRecords* smart = nullptr;
    };

    // `pending` is owned by the caller and read by the mail worker.
    MailNotifier(Sources sources, PendingNotification& pending)
        : sources_(std::move(sources)), pending_(pending) {}

    // A newer notification replaces one not sent yet. A suppressed kind changes nothing and asks
    // for nothing.
    void ComposeNotification(events::MailEventKind kind, std::size_t position, int drive) override;

  private:
    Sources sources_;
    PendingNotification& pending_;
};

}  // namespace raid::mail
