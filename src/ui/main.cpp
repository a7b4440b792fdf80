// The desktop console: one window over the monitoring engine, on this system's enclosures or
// on the simulated one.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "console/unexpected_error.hpp"
#include "ui/console.hpp"
#include "ui/main_window.hpp"
#include "ui/screenshots.hpp"
#include "ui/single_instance.hpp"

namespace {

// Exit statuses, as raidctl's: bad command line or input file; the console stopped on a failure.
constexpr int kExitBadInput = 1;
constexpr int kExitFailed = 4;

// The text of the exception being handled, on one line.
using raid::console::CurrentErrorText;

void Complain(const std::string& problem) {
    std::fprintf(stderr, "raid-console: %s\n", problem.c_str());
}

[[noreturn]] void OnTerminate() {
    raid::console::EndOnUnexpectedError("raid-console", kExitFailed);
}

// Exceptions must not cross Qt's event loop: one from an event handler is caught here, told on
// stderr and in a message box, and ends the console with a failure status.
class ConsoleApplication final : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            const std::string problem = "stopped on an unexpected error: " + CurrentErrorText();
            Complain(problem);
            if (!failed_) {
                failed_ = true;
                QMessageBox::critical(nullptr, QStringLiteral("Error"),
                                      QStringLiteral("The console %1. Please restart it.")
                                          .arg(QString::fromStdString(problem)));
                QCoreApplication::exit(kExitFailed);
            }
            return false;
        }
    }

  private:
    bool failed_ = false;
};

int Run(int argc, char** argv) {
    QElapsedTimer since_start;
    since_start.start();

    // The command line is read before the application exists: --help, --version and mistakes
    // need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    }
    raid::ui::ConsoleOptions options;
    QString problem;
    if (!raid::ui::ParseConsoleOptions(arguments, options, problem)) {
        std::fprintf(stderr, "raid-console: %s\n%s", qPrintable(problem),
                     qPrintable(raid::ui::ConsoleUsage()));
        return kExitBadInput;
    }
    if (options.show_help) {
        std::printf("%s", qPrintable(raid::ui::ConsoleUsage()));
        return 0;
    }
    if (options.show_version) {
        std::printf("raid-console %s\n", RAID_VERSION);
        return 0;
    }

    ConsoleApplication app(argc, argv);
    QApplication::setApplicationName("raid-console");
    const auto instance = raid::ui::SingleInstance::Acquire();
    if (!instance) {
        return 0;  // a console already runs: this one ends without a window
    }
    std::string error;
    const auto console = raid::ui::Console::Open(options, error);
    if (!console) {
        Complain(error);
        return kExitBadInput;
    }
    raid::ui::MainWindow window(*console, console->messages());
    console->messages().set_parent(&window);
    console->messages().set_panel_sink([&window](int panel, const QString& text) {
        window.SetStatusPanel(panel, text.toStdString());
    });
    console->messages().set_panel_detail_sink([&window](int panel, const QString& detail) {
        window.SetStatusPanelDetail(panel, detail);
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

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(OnTerminate);
    try {
        return Run(argc, argv);
    } catch (...) {
        Complain("stopped on an unexpected error: " + CurrentErrorText());
        return kExitFailed;
    }
}
