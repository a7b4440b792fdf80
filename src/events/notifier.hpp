#pragma once

#include <cstddef>
#include <cstdint>

#include "events/alert_kind.hpp"

namespace raid::events {

// Receives the requests for notification mail: a drive dropped out, an enclosure went away, a
// drive's SMART verdict worsened.
// The mail subsystem composes and sends them; the headless monitor may run a program instead.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void ComposeNotification(MailEventKind kind, std::size_t position, int drive) = 0;
};

// A notifier that sends nothing, for a console without mail.
class NoNotifier final : public Notifier {
  public:
    void ComposeNotification(MailEventKind, std::size_t, int) override {}
};

}  // namespace raid::events
