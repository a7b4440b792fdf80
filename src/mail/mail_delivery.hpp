#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mail/smtp_error.hpp"
#include "mail/smtp_settings.hpp"
#include "platform/mail_connection.hpp"

namespace raid::mail {

// What became of the message for one recipient.
enum class Delivery {
    kDelivered,           // the server took the message for this recipient
    kRefusedPermanently,  // refused for good (5xx, or a message that cannot be sent as it is)
    kToRetry,             // refused for now (4xx), or the exchange failed or was abandoned
};

struct RecipientDelivery {
    std::string address;
    Delivery delivery = Delivery::kToRetry;
    std::string reply_line;  // the server's answer to this recipient as received (shown
                             // through Printable), when it gave one
};

// Why the exchange as a whole failed: the text to show (naming the server and the step), whether
// trying again may help, and the server's reply line when it refused a step.
struct ExchangeFailure {
    std::string cause;
    FailureKind kind = FailureKind::kTemporary;
    std::string reply_line;
};

// How one message fared: each recipient of the message in its order, and the failure of the
// exchange, if any (then no recipient counts as delivered).
struct DeliveryReport {
    std::vector<RecipientDelivery> recipients;
    std::optional<ExchangeFailure> failure;

    bool AllDelivered() const;
    // The recipients still to try, in order.
    std::vector<std::string> ToRetry() const;
};

// Delivers `message` over its own connection: checks it (a message that cannot be sent fails
// permanently and opens nothing), connects, sends, and disconnects whatever happened. Never
// throws for a mail failure: the report holds it. Blocking; call it from a worker thread and set
// `settings.stop` to abandon it (the wait in progress ends within kMailWaitSlice; looking up
// the server's name is the one wait that runs to the system's own limit). Uses nothing of the
// window.
DeliveryReport DeliverMessage(platform::MailConnection& connection, const SmtpSettings& settings,
                              const MailMessage& message);

}  // namespace raid::mail
