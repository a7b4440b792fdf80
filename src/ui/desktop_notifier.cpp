/*
 * Describes each event at once from the device list, enclosure records and SMART records, then
 * queues the sink's call onto the application object's thread.
 */
#include "ui/desktop_notifier.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace raid::ui {

void DesktopNotifier::ComposeNotification(events::MailEventKind kind, std::size_t position,
                                          int drive) {
    // Events are dropped until all three sources and the sink are set, and while no application
    // object exists.
    if (devices_ == nullptr || records_ == nullptr || smart_ == nullptr || !sink_ ||
        QCoreApplication::instance() == nullptr) {
        return;
    }
    pages::DesktopAlert alert =
        pages::DescribeAlert(kind, position, drive, *devices_, *records_, *smart_);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [sink = sink_, alert = std::move(alert)] { sink(alert); },
        Qt::QueuedConnection);
}

}  // namespace raid::ui
