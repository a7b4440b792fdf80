#pragma once

#include <functional>
#include <mutex>

#include "events/alert_channel.hpp"
#include "pages/desktop_alerts.hpp"

namespace raid::ui {

// Alerts as desktop notifications: each is handed to the sink on the window's thread, as it
// was described when it was raised.
class DesktopChannel final : public events::AlertChannel {
  public:
    using Sink = std::function<void(const pages::DesktopAlert&)>;

    // Set on the window's thread; an empty sink (the window closed) drops what follows.
    void set_sink(Sink sink) {
        const std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
    }

    std::string Describe() const override { return "desktop"; }
    events::DeliveryOutcome Deliver(events::Delivery& delivery,
                                    const std::atomic<bool>& stop) override;

  private:
    std::mutex mutex_;
    Sink sink_;
};

}  // namespace raid::ui
