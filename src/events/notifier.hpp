#pragma once

#include "events/alert.hpp"

namespace raid::events {

// Where the event engine raises its alerts: a drive dropped out, an enclosure went away, a
// sensor alarm, a drive's SMART verdict worsened, a danger that lasts. The alert dispatcher
// describes each and hands it to every configured channel.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void RaiseAlert(const AlertFacts& facts) = 0;
};

// A notifier that tells no one.
class NoNotifier final : public Notifier {
  public:
    void RaiseAlert(const AlertFacts&) override {}
};

}  // namespace raid::events
