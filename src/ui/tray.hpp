#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

#include "pages/desktop_alerts.hpp"

namespace raid::ui {

// The console in the system tray: its picture and tool tip tell how the enclosures are, its
// menu shows the window or quits, and alerts become desktop notifications (through the
// desktop's notification service, else the tray's own balloon). Without a tray on the desktop
// there is no icon, and the window closes as it always did.
class Tray final : public QObject {
    Q_OBJECT

  public:
    // `show` brings the window back; `quit` ends the console.
    Tray(std::function<void()> show, std::function<void()> quit, QObject* parent);

    bool available() const { return icon_ != nullptr; }
    void Show(const pages::TrayStatus& status);
    void Notify(const pages::DesktopAlert& alert);

  private:
    std::unique_ptr<QMenu> menu_;  // a menu has no owner but its window
    QSystemTrayIcon* icon_ = nullptr;
    std::optional<pages::TrayLevel> level_;
};

}  // namespace raid::ui
