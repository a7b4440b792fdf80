/*
 * Shows the enclosures' state in the system tray and passes desktop alerts on. The constructor
 * builds the icon and its menu only when a tray is available; otherwise icon_ stays null, Show
 * does nothing, and Notify can still reach the notification service. Show repaints the badged icon
 * only when the level changes, and sets the tooltip on every call. Notify tries the freedesktop
 * notification service on the session bus first and falls back to the tray's balloon.
 */
#include "ui/tray.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QVariantMap>

#include "ui/pictures.hpp"

namespace raid::ui {

namespace {

// The desktop notification service, as freedesktop.org names it.
constexpr char kNotifyService[] = "org.freedesktop.Notifications";
constexpr char kNotifyPath[] = "/org/freedesktop/Notifications";
constexpr char kNotifyInterface[] = "org.freedesktop.Notifications";
constexpr char kApplicationName[] = "RAID Console";
constexpr char kIconName[] = "raid-console";
// The urgency hint of the freedesktop notification spec is a byte: 1 is normal and 2 is critical.
constexpr unsigned char kUrgencyNormal = 1;
constexpr unsigned char kUrgencyCritical = 2;
constexpr int kServerTimeout = -1;  // as the service decides
constexpr int kBalloonMs = 15000;

// kNothingFound, and any value not listed, gives a grey badge.
QColor BadgeOf(pages::TrayLevel level) {
    switch (level) {
        case pages::TrayLevel::kHealthy:
            return QColor(46, 204, 64);
        case pages::TrayLevel::kAttention:
            return QColor(240, 180, 0);
        case pages::TrayLevel::kProblem:
            return QColor(220, 30, 30);
        case pages::TrayLevel::kNothingFound:
            break;
    }
    return QColor(150, 150, 150);
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Sends the notification to the desktop's service; false when there is none.
bool SendToNotificationService(const pages::DesktopAlert& alert) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // isValid is false when no service answers on that name, and then Notify uses the balloon.
    QDBusInterface service(kNotifyService, kNotifyPath, kNotifyInterface, bus);
    if (!service.isValid()) {
        return false;
    }
    QVariantMap hints;
    hints.insert("urgency",
                 QVariant::fromValue<uchar>(alert.critical ? kUrgencyCritical : kUrgencyNormal));
    hints.insert("desktop-entry", QString(kIconName));
    // Sends a new notification (replaces id 0) with no actions; asyncCall does not wait for a
    // reply, so true means the call was sent, not that it was shown.
    service.asyncCall("Notify", QString(kApplicationName), 0U, QString(kIconName),
                      FromUtf8(alert.title), FromUtf8(alert.body), QStringList(), hints,
                      kServerTimeout);
    return true;
}

}  // namespace

Tray::Tray(std::function<void()> show, std::function<void()> quit, QObject* parent)
    : QObject(parent) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    icon_ = new QSystemTrayIcon(this);
    icon_->setObjectName("TrayIcon");
    // The menu has no Qt parent, so the unique_ptr owns it and deletes it with the tray.
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName("TrayMenu");
    connect(menu_->addAction("Show the console"), &QAction::triggered, this, show);
    connect(menu_->addAction("Quit"), &QAction::triggered, this, quit);
    icon_->setContextMenu(menu_.get());
    // A single click or a double-click brings the window back; other activations, such as the
    // context menu, do nothing here.
    connect(icon_, &QSystemTrayIcon::activated, this,
            [show](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    show();
                }
            });
    // level_ is still empty, so this first call always sets an icon, in the colour of the default
    // status.
    Show({});
    icon_->show();
}

void Tray::Show(const pages::TrayStatus& status) {
    if (icon_ == nullptr) {
        return;
    }
    if (level_ != status.level) {
        level_ = status.level;
        icon_->setIcon(BadgedWindowIcon(BadgeOf(status.level)));
    }
    icon_->setToolTip(FromUtf8(status.tooltip));
}

void Tray::Notify(const pages::DesktopAlert& alert) {
    if (SendToNotificationService(alert)) {
        return;
    }
    // Without a tray icon as well as without the service, the alert is not shown.
    if (icon_ != nullptr) {
        icon_->showMessage(FromUtf8(alert.title), FromUtf8(alert.body),
                           alert.critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Warning,
                           kBalloonMs);
    }
}

}  // namespace raid::ui
