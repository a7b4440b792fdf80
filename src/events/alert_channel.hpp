#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "events/alert.hpp"

namespace raid::events {

// One alert on its way through one channel, kept between tries (and, for a channel with a
// spool, across restarts).
struct Delivery {
    Alert alert;
    // What the channel still has to do, in its own terms (mail: the recipients that have not got
    // it yet); empty before the first try.
    std::vector<std::string> pending = {};
    std::uint32_t failures = 0;      // tries that failed so far
    std::int64_t first_failure = 0;  // seconds since 1970; 0 before the first failure
    std::int64_t due = 0;            // the next try, seconds since 1970; 0: at once
};

// How one try went.
enum class DeliveryResult : std::uint8_t {
    kDelivered,  // done: nothing is left to do
    kRetry,      // not done for a cause that may pass; try again later
    kGivenUp,    // not done and never will be (a refusal, a program that failed)
};

struct DeliveryOutcome {
    DeliveryResult result = DeliveryResult::kDelivered;
    std::string problem;  // why not delivered, when not
    // What went wrong although the delivery went on (a recipient the server refused).
    std::vector<std::string> notes = {};
};

// One way alerts reach people: a program to run, mail, the desktop, the JSON output. The
// dispatcher gives every channel a queue of its own and delivers on a worker of its own, so a
// slow channel never holds up the others or the monitor.
class AlertChannel {
  public:
    virtual ~AlertChannel() = default;
    // What the channel is, for report lines: "exec /usr/local/bin/page-me", "mail".
    virtual std::string Describe() const = 0;
    // One try; on the channel's worker. Returns soon after `stop` turns true (the monitor
    // stops), with kRetry when what is left may be tried again after a restart.
    virtual DeliveryOutcome Deliver(Delivery& delivery, const std::atomic<bool>& stop) = 0;
    // Whether a try that failed with kRetry is tried again (else it is reported and dropped).
    virtual bool Retries() const { return false; }
    // The file name, in the state folder, that keeps the alerts not yet delivered across
    // restarts; empty: kept in memory only.
    virtual std::string SpoolName() const { return {}; }
    // The alerts a test of this channel sends: the dispatcher's one test alert by default.
    virtual std::vector<Alert> TestAlerts(const Alert& test) const { return {test}; }
};

}  // namespace raid::events
