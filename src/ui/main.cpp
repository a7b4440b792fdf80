// The desktop console: one window over the monitoring engine, on this system's enclosures or
// on the simulated one.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include "ui/console.hpp"
#include "ui/main_window.hpp"
#include "ui/screenshots.hpp"
#include "ui/single_instance.hpp"

int main(int argc, char** argv) {
    QElapsedTimer since_start;
    since_start.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName("raid-console");

    raid::ui::ConsoleOptions options;
    QString problem;
    if (!raid::ui::ParseConsoleOptions(QApplication::arguments(), options, problem)) {
        std::fprintf(stderr, "raid-console: %s\n%s", qPrintable(problem),
                     qPrintable(raid::ui::ConsoleUsage()));
        return 2;
    }
    const auto instance = raid::ui::SingleInstance::Acquire();
    if (!instance) {
        return 0;  // a console already runs: this one ends without a window
    }
    std::string error;
    const auto console = raid::ui::Console::Open(options, error);
    if (!console) {
        std::fprintf(stderr, "raid-console: %s\n", error.c_str());
        return 1;
    }
    raid::ui::MainWindow window(*console, console->messages());
    console->messages().set_parent(&window);
    console->messages().set_panel_sink([&window](int panel, const QString& text) {
        window.SetStatusPanel(panel, text.toStdString());
    });
    if (options.report_startup) {
        QObject::connect(&window, &raid::ui::MainWindow::FirstStatusShown, [&since_start] {
            std::fprintf(stderr, "first status shown after %lld ms\n",
                         static_cast<long long>(since_start.elapsed()));
        });
    }
    if (!options.screenshots_dir.empty()) {
        raid::ui::TakeScreenshotsWhenReady(window, QString::fromStdString(options.screenshots_dir));
    }
    window.show();
    if (options.report_startup) {
        QTimer::singleShot(0, &window, [&since_start] {
            std::fprintf(stderr, "window shown after %lld ms\n",
                         static_cast<long long>(since_start.elapsed()));
        });
    }
    console->Start();
    return QApplication::exec();
}
