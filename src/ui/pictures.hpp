#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// Every picture of the console is drawn here with QPainter: the side menu images, the device
// tabs, the drive bays, the enclosure, the event log button and the fan symbol. Each picture is
// rendered at its logical size times the device-pixel ratio of the screen it is shown on, so it
// stays sharp on high-density displays.
namespace raid::ui {

// The side menu pages, one image each.
enum class PageIcon { kStatus, kSetup, kFirmware, kEmail, kSmart, kAbout };

// kWhite is the normal look of a menu image or tab, kYellow marks the one selected.
enum class Highlight { kWhite, kYellow };

// What a drive bay holds: nothing, a drive in service, a drive inserted but not yet in service,
// a failed drive, or a drive being rebuilt.
enum class DrivePicture { kEmpty, kInService, kInserted, kFailed, kRebuilding };

inline constexpr QSize kPageIconSize{100, 50};
inline constexpr QSize kDeviceTabSize{55, 30};
inline constexpr QSize kDriveSize{70, 110};
inline constexpr QSize kEnclosureSize{150, 60};
inline constexpr QSize kLogButtonSize{48, 48};
inline constexpr QSize kSensorSize{24, 24};

// Side menu image: the page's symbol above its caption, for the dark side bar.
QPixmap PageIconPixmap(PageIcon icon, Highlight highlight, qreal dpr);

// Device tab "D1" (device 0) or "D2" (device 1).
QPixmap DeviceTabPixmap(int device, Highlight highlight, qreal dpr);

// A tab that selects a sub-page, with its caption written across it.
QPixmap CaptionTabPixmap(const QString& caption, QSize size, Highlight highlight, qreal dpr);

// A rounded action image with its caption (OK, Ignore, Test, +, -); yellow while pressed.
QPixmap ActionPixmap(const QString& caption, QSize size, Highlight highlight, qreal dpr);

// A drive bay seen from the front, with its state LED and state mark.
QPixmap DrivePixmap(DrivePicture state, qreal dpr);

// The two-bay enclosure seen from the front.
QPixmap EnclosurePixmap(qreal dpr);

// The button that opens the event log viewer: a sheet with a list of entries.
QPixmap LogButtonPixmap(qreal dpr);

// The symbol of the fan speed and temperature group: a small fan.
QPixmap SensorPixmap(qreal dpr);

// The application and window icon: the enclosure at 16, 32, 48, 64 and 128 pixels.
QIcon WindowIcon();

// The window icon with a coloured badge: the tray's picture of the watch's state.
QIcon BadgedWindowIcon(const QColor& badge);

// The caption written under a side menu image.
QString PageCaption(PageIcon icon);

}  // namespace raid::ui
