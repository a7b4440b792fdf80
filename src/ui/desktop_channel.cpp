/*
 * Passes each delivered alert to the window's sink. The sink is copied under the mutex, then
 * called later on the application object's thread through a queued call.
 */
#include "ui/desktop_channel.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace raid::ui {

events::DeliveryOutcome DesktopChannel::Deliver(events::Delivery& delivery,
                                                const std::atomic<bool>&) {
    Sink sink;
    {
        const std::lock_guard lock(mutex_);
        sink = sink_;
    }
    QCoreApplication* application = QCoreApplication::instance();
    // With no sink or no application object the alert is dropped, and the same default outcome is
    // returned as after a delivery.
    if (!sink || application == nullptr) {
        return {};  // no window to show it in
    }
    const events::Alert& alert = delivery.alert;
    pages::DesktopAlert shown{alert.title, alert.body, alert.critical};
    QMetaObject::invokeMethod(
        application, [sink = std::move(sink), shown = std::move(shown)] { sink(shown); },
        Qt::QueuedConnection);
    return {};
}

}  // namespace raid::ui
