#include "mail/mail_delivery.hpp"

#include <algorithm>
#include <array>

#include "mail/send_report.hpp"
#include "mail/smtp_client.hpp"

namespace raid::mail {

namespace {

// What each answer to "RCPT to" means for the recipient, once the message went.
struct StatusDelivery {
    RecipientStatus status;
    Delivery delivery;
};
constexpr std::array<StatusDelivery, 3> kStatusDeliveries = {{
    {RecipientStatus::kAccepted, Delivery::kDelivered},
    {RecipientStatus::kRefusedPermanently, Delivery::kRefusedPermanently},
    {RecipientStatus::kRefusedTemporarily, Delivery::kToRetry},
}};

Delivery DeliveryOf(RecipientStatus status) {
    return std::find_if(kStatusDeliveries.begin(), kStatusDeliveries.end(),
                        [status](const StatusDelivery& entry) { return entry.status == status; })
        ->delivery;
}

// Every recipient when the exchange failed: all refused for good on a permanent failure, else
// all to try again.
DeliveryReport Failed(const MailMessage& message, const SmtpError& error) {
    DeliveryReport report;
    report.failure = ExchangeFailure{error.what(), error.kind(), error.reply_line()};
    const Delivery delivery =
        error.permanent() ? Delivery::kRefusedPermanently : Delivery::kToRetry;
    for (const Mailbox& recipient : message.recipients) {
        report.recipients.push_back({recipient.address, delivery, {}});
    }
    return report;
}

}  // namespace

bool DeliveryReport::AllDelivered() const {
    return !failure &&
           std::all_of(recipients.begin(), recipients.end(), [](const RecipientDelivery& r) {
               return r.delivery == Delivery::kDelivered;
           });
}

std::vector<std::string> DeliveryReport::ToRetry() const {
    std::vector<std::string> addresses;
    for (const RecipientDelivery& recipient : recipients) {
        if (recipient.delivery == Delivery::kToRetry) {
            addresses.push_back(recipient.address);
        }
    }
    return addresses;
}

DeliveryReport DeliverMessage(platform::MailConnection& connection, const SmtpSettings& settings,
                              const MailMessage& message) {
    try {
        const SendReport sent = SendOneMessage(connection, settings, message);
        DeliveryReport report;
        for (const RecipientResult& recipient : sent.recipients) {
            report.recipients.push_back(
                {recipient.address, DeliveryOf(recipient.status), recipient.reply_line});
        }
        return report;
    } catch (const SmtpError& error) {
        return Failed(message, error);
    } catch (const std::exception& error) {
        // Not a mail failure (out of memory, a failing event handler): worth another try.
        return Failed(message, SmtpError(error.what(), FailureKind::kTemporary));
    }
}

}  // namespace raid::mail
