#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/alert_channel.hpp"
#include "mail/mail_settings.hpp"
#include "platform/mail_connection.hpp"
#include "platform/wall_clock.hpp"

namespace raid::mail {

// What the mail channel works with, handed in by the composition root.
struct MailChannelParts {
    // The mail settings in force, loaded again when they changed since the last call; called on
    // the channel's worker before every delivery. Null when there are none.
    std::function<std::shared_ptr<const MailState>()> settings;
    std::vector<std::string> system_info;  // SystemInfoBlock
    std::string program_title;
    std::function<std::unique_ptr<platform::MailConnection>()> make_connection;
    const platform::WallClock& wall_clock;  // the "Date" of each message
};

// Alerts as notification mail: each alert one message, with the subject and contents the user
// set for its kind, to every recipient in force. A recipient the server refuses for good is
// reported and not tried again; the others get the message, and a failure that may pass is
// tried again by the dispatcher, for the recipients that have not got it yet. A kind the settings
// suppress sends nothing; neither does a machine where mail was never set up.
class MailAlertChannel final : public events::AlertChannel {
  public:
    explicit MailAlertChannel(MailChannelParts parts) : parts_(std::move(parts)) {}

    std::string Describe() const override { return "mail"; }
    events::DeliveryOutcome Deliver(events::Delivery& delivery,
                                    const std::atomic<bool>& stop) override;
    bool Retries() const override { return true; }
    std::string SpoolName() const override { return "mail.spool"; }
    // A test mail for every kind the settings do not suppress, with that kind's own subject and
    // contents: how each alert will read.
    std::vector<events::Alert> TestAlerts(const events::Alert& test) const override;

  private:
    MailChannelParts parts_;
};

// The subject and body lines of the notification mail of `alert`, as `state` sets them.
struct NotificationMail {
    std::string subject;
    std::vector<std::string> body;
};
NotificationMail ComposeNotificationMail(const events::Alert& alert, const MailState& state,
                                         const std::vector<std::string>& system_info,
                                         const std::string& program_title);

}  // namespace raid::mail
