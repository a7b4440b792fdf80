#pragma once

#include <functional>
#include <string>

#include "events/notifier.hpp"

namespace raid::cli {

// How one test notification went.
struct AlertOutcome {
    bool sent = false;
    std::string problem;  // why not, when not sent
};

// One way the monitor tells the user about an event: a program to run, mail, ... Notifications
// are handed over without waiting; `raidctl monitor --test-alert` walks every configured channel.
class NotificationChannel : public events::Notifier {
  public:
    // What the channel is, for its line in the test's report: "exec /usr/local/bin/page-me".
    virtual std::string Describe() const = 0;
    // Sends one test notification and waits for its outcome, or gives up soon after `cancelled`
    // turns true (the user interrupted the test).
    virtual AlertOutcome SendTest(const std::function<bool()>& cancelled) = 0;
    // Ends the work still going, within a few seconds, when the monitor stops.
    virtual void Stop() = 0;
};

}  // namespace raid::cli
