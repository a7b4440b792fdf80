#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace raid::mail {

// What the server said to one recipient ("RCPT to").
enum class RecipientStatus {
    kAccepted,
    kRefusedPermanently,  // a 5xx answer: trying again will not help
    kRefusedTemporarily,  // a 4xx answer: the server may take it later
};

struct RecipientResult {
    std::string address;
    RecipientStatus status = RecipientStatus::kAccepted;
    std::string reply_line;  // the server's answer, as received: shown through Printable
};

// How one mail transaction ended when the exchange itself went through: each recipient in the
// order of the message, and whether the message was handed over to those accepted. Nothing is
// handed over when no recipient was accepted.
struct SendReport {
    std::vector<RecipientResult> recipients;
    bool handed_over = false;
    std::string reply_line;  // the server's answer to the end of the message, when handed over

    bool AnyAccepted() const {
        return std::any_of(recipients.begin(), recipients.end(), [](const RecipientResult& r) {
            return r.status == RecipientStatus::kAccepted;
        });
    }
};

}  // namespace raid::mail
