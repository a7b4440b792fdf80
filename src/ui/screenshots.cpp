#include "ui/screenshots.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <array>
#include <cstdio>
#include <memory>

#include "pages/menu_layout.hpp"
#include "ui/main_window.hpp"

namespace raid::ui {

namespace {

// Time for the window to settle: the refresh cycle is armed and a refresh has run.
constexpr int kSettleMs = 6000;
constexpr int kViewerSettleMs = 600;
// The pages pictured once more for each of their other tabs, then shown at their first tab
// again: the E-mail page's sub-pages and the SMART page's second drive.
struct PageTabs {
    pages::Page page;
    std::array<const char*, 2> others;  // nullptr: none
    const char* first;
};
constexpr std::array<PageTabs, 2> kPageTabs{{
    {pages::Page::kEmail, {"Image3_HDDFail", "Image3_DeviceRemove"}, "Image3_Setup"},
    {pages::Page::kSmart, {"Image5_HDD2", nullptr}, "Image5_HDD1"},
}};

bool Save(QWidget& widget, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name + ".png");
    const bool saved = widget.grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

void TakeScreenshots(MainWindow& window, const QString& folder) {
    QDir().mkpath(folder);
    const pages::Page shown = window.page().page();
    int number = 0;
    for (int slot = 0; slot < static_cast<int>(pages::kPageCount); ++slot) {
        for (std::size_t image = 0; image < pages::kMenuImages.size(); ++image) {
            if (window.page().frame().menu.slot(image) != slot) {
                continue;
            }
            const pages::MenuImage& menu = pages::kMenuImages[image];
            window.ShowPageForPicture(menu.page);
            QApplication::processEvents();
            const QString name = QStringLiteral("%1-%2").arg(++number).arg(
                QString::fromLatin1(menu.name.data(), static_cast<qsizetype>(menu.name.size())));
            Save(window, folder, name);
            for (const PageTabs& tabs : kPageTabs) {
                if (tabs.page != menu.page) {
                    continue;
                }
                for (const char* tab : tabs.others) {
                    auto* image =
                        tab != nullptr ? window.findChild<QAbstractButton*>(tab) : nullptr;
                    if (image != nullptr) {
                        image->click();
                        QApplication::processEvents();
                        Save(window, folder, name + "-" + QString(tab).section('_', 1));
                    }
                }
                if (auto* first = window.findChild<QAbstractButton*>(tabs.first)) {
                    first->click();
                }
            }
        }
    }
    window.ShowPageForPicture(shown);
    if (window.tray_available()) {
        // The whole desktop: the tray icon and any notification beside the window.
        QApplication::processEvents();
        const QString path = QDir(folder).filePath("8-Desktop.png");
        const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(path);
        std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    }
    // The viewer is modal: it is pictured and closed from inside its own loop.
    QTimer::singleShot(kViewerSettleMs, &window, [folder] {
        if (QWidget* viewer = QApplication::activeModalWidget(); viewer != nullptr) {
            Save(*viewer, folder, "7-EventLog");
            viewer->close();
        }
    });
    window.OpenEventLog();
    (void)window.Quit();
}

}  // namespace

void TakeScreenshotsWhenReady(MainWindow& window, const QString& folder) {
    auto taken = std::make_shared<bool>(false);
    const auto take = [&window, folder, taken] {
        if (*taken) {
            return;
        }
        *taken = true;
        QTimer::singleShot(kSettleMs, &window,
                           [&window, folder] { TakeScreenshots(window, folder); });
    };
    QObject::connect(&window, &MainWindow::FirstStatusShown, &window, take);
    QObject::connect(&window, &MainWindow::NothingFound, &window, take);
}

}  // namespace raid::ui
