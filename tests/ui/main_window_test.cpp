// The main window on the simulated enclosure: start-up to the status page, the live event log,
// the system information, closing during an upgrade, and a second console.
#include "ui/main_window.hpp"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/log_viewer.hpp"
#include "ui/console.hpp"
#include "ui/event_log_window.hpp"

#include "support/paint_watch.hpp"
#include "support/recording_messages.hpp"

namespace raid::ui {

using testing::PaintWatch;
using testing::RecordingMessages;

// Runs the full MainWindow over a simulated Console, built from an example scenario or from a file
// the test writes. Rig opens the console with its own temporary log folder, counts NothingFound
// signals, shows the window and starts the console. Shown() takes a snapshot of the title, the
// page, chosen labels, control visibility and picture hashes, so that two states can be compared
// whole. The cases cover start-up, an enclosure unplugged mid-run, the status page after the
// firmware page, and the reasons on status panel four. Further cases cover the first-status
// report, the event log viewer, the system information box, closing during an upgrade, and a
// second console process.
class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // A console on one scenario file (an example's name or a path), with its window.
    struct Rig {
        // Declared first, so the folder is removed only after the console that logs into it has
        // been destroyed.
        QTemporaryDir logs;
        std::unique_ptr<Console> console;
        RecordingMessages messages;
        std::unique_ptr<MainWindow> window;
        int nothing_found = 0;  // NothingFound signals

        // speed is handed to the simulation unchanged. announcement is set only when non-empty, so
        // other tests keep the options' own default.
        explicit Rig(const std::string& scenario, std::uint32_t speed = 1,
                     const std::string& announcement = {}) {
            ConsoleOptions options;
            if (!announcement.empty()) {
                options.machine_log_announcement = announcement;
            }
            options.simulated = true;
            // Names without a root resolve inside RAID_EXAMPLES_DIR, e.g. "degraded.json";
            // absolute paths, such as a file a test wrote, are used as given.
            options.scenario_files = {std::filesystem::path(scenario).is_absolute()
                                          ? scenario
                                          : std::string(RAID_EXAMPLES_DIR) + "/" + scenario};
            options.log_dir = logs.path().toStdString();
            options.speed = speed;
            std::string error;
            console = Console::Open(options, error);
            if (!console) {
                qFatal("cannot open the console: %s", error.c_str());
            }
            window = std::make_unique<MainWindow>(*console, messages);
            // Connected before show and Start so that no NothingFound emitted during start-up is
            // missed.
            QObject::connect(window.get(), &MainWindow::NothingFound, [this] { ++nothing_found; });
            window->show();
            console->Start();
        }
        QString Text(const char* name) const {
            auto* label = window->findChild<QLabel*>(name);
            // A missing label yields "<no Name>" rather than a crash, so it shows up as a
            // difference in comparisons.
            return label != nullptr ? label->text() : QStringLiteral("<no %1>").arg(name);
        }
        bool NoDriveFoundShown() const {
            auto* text = window->findChild<QLabel*>("StaticText1");
            // The text must match exactly, including its trailing space, and be visible.
            return text->isVisible() && text->text() == "No Drive found! ";
        }
        void Click(const char* name) const {
            auto* button = window->findChild<QAbstractButton*>(name);
            QVERIFY2(button != nullptr, name);
            button->click();
        }
        // Everything the page and the frame show, one line per control.
        QStringList Shown() const {
            QStringList shown{
                "title: " + window->windowTitle(),
                "page: " + QString::number(
                               window->findChild<QStackedWidget*>("Notebook1")->currentIndex())};
            for (const char* label : {"Label17", "Label27", "Label48", "Label18", "Label25",
                                      "Label26", "Label51", "Label52", "Label5", "Label7"}) {
                shown << QStringLiteral("%1: %2").arg(label, Text(label));
            }
            for (const char* control :
                 {"Image0_D1", "Image0_D2", "CheckBox1", "CheckBox3", "Panel11", "CheckBox5",
                  "Image0_Log", "Image2_D1", "Image2_D2", "Image_Setup", "Image_Email"}) {
                QWidget* widget = window->findChild<QWidget*>(control);
                // Each control line records visibility and, only when disabled, adds ", disabled",
                // e.g. "Image_Setup: shown, disabled".
                shown << QStringLiteral("%1: %2%3")
                             .arg(control, widget->isVisible() ? "shown" : "hidden",
                                  widget->isEnabled() ? "" : ", disabled");
            }
            for (const char* picture : {"Image4", "Image5"}) {
                const QImage image = window->findChild<QLabel*>(picture)->pixmap().toImage();
                // Pictures are compared through a hash of their pixel bytes, so two snapshots
                // match only when both images hash alike.
                shown << QStringLiteral("%1: picture %2")
                             .arg(picture)
                             .arg(qHash(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                                   image.sizeInBytes())));
            }
            return shown;
        }
    };

  private slots:
    void StartUpReachesTheStatusPageWithTheEnclosuresState() {
        Rig rig("degraded.json");
        // The second drive's state is polled for up to 15 s while discovery runs.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Text("Label18"), QString("Single HDD\nPresent(02)"), 15000);
        QCOMPARE(rig.Text("Label17"), QString("Mirroring(RAID1)"));
        QVERIFY(rig.window->windowTitle().startsWith("RAID GUI v0.50.11-5a - "));
        auto* notebook = rig.window->findChild<QStackedWidget*>("Notebook1");
        // Index 0 of Notebook1 is the status page reached at start-up.
        QCOMPARE(notebook->currentIndex(), 0);
        QVERIFY(rig.window->findChild<QCheckBox*>("CheckBox1")->isVisible());
        QVERIFY(!rig.window->findChild<QCheckBox*>("CheckBox3")->isVisible());
        // The failed second drive: its capacity in red, its model greyed.
        QVERIFY(!rig.window->findChild<QLabel*>("Label52")->isEnabled());
        QCOMPARE(rig.window->findChild<QLabel*>("Label26")->palette().color(QPalette::WindowText),
                 QColor(200, 0, 0));
        for (const char* image : {"Image_Sts", "Image_Setup", "Image_FWUpg", "Image_SMART",
                                  "Image_About", "Image0_Log"}) {
            QVERIFY2(rig.window->findChild<QWidget*>(image)->isEnabled(), image);
        }
    }

    void AnUnpluggedEnclosureLeavesThePageAStartWithoutOneShows() {
        QTemporaryDir scenario_dir;
        const std::string scenario = scenario_dir.filePath("unplugged.json").toStdString();
        std::ofstream(scenario) << R"({"disks": [{"drive": 0, "type": "plain"},
            {"drive": 1, "type": "enclosure"}],
            "timeline": [{"at_ms": 3000, "disk": 1, "plugged": false}]})";

        QStringList without_enclosure;
        {
            Rig rig("no-enclosure.json");
            QTRY_VERIFY_WITH_TIMEOUT(rig.NoDriveFoundShown(), 15000);
            without_enclosure = rig.Shown();
        }
        Rig rig(scenario);
        // Label18 must first read Normal, with the enclosure present, before the unplug 3000 ms
        // into the run removes it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Text("Label18"), QString("Normal"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.NoDriveFoundShown(), 20000);
        // After the unplug the whole window must match a start with no enclosure, and NothingFound
        // must have fired exactly once.
        QCOMPARE(rig.Shown(), without_enclosure);
        QCOMPARE(rig.nothing_found, 1);
    }

    void BackFromTheFirmwarePageTheStatusPageShowsItsOwnDevice() {
        Rig rig("two-enclosures.json");
        QTRY_VERIFY_WITH_TIMEOUT(!rig.Text("Label18").isEmpty(), 15000);
        // Both waits make sure discovery's first pass is over before the snapshot is taken.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.console->engine().FirstPass(), 15000);
        const QStringList device1 = rig.Shown();
        rig.Click("Image0_D2");
        const QStringList device2 = rig.Shown();
        // Index 0 of a snapshot is its "title: " line.
        QVERIFY(device2[0] != device1[0]);                                    // the title
        QVERIFY(device2.filter("Label48: ") != device1.filter("Label48: "));  // the firmware
        // The firmware page chooses Device1.
        rig.Click("Image_FWUpg");
        QCOMPARE(rig.window->findChild<QStackedWidget*>("Notebook1")->currentIndex(), 2);
        // mid(7) drops the 7 characters of "title: ", leaving the title the window had for
        // Device1.
        QCOMPARE(rig.window->windowTitle(), device1[0].mid(7));
        rig.Click("Image_Sts");
        // Back on the status page, the window shows Device2 again exactly as before.
        QCOMPARE(rig.Shown(), device2);
    }

    // No enclosure found: status panel 4 says why, disk by disk.
    void NothingFoundSaysWhyOnStatusPanelFour() {
        Rig rig("silent-controller.json");
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.Text("StatusBar1_Panel4").contains("sim:1: no answer to the enclosure probe"),
            15000);
        // Both disks get a reason line: one for the probe that went unanswered, one for the disk
        // that was never probed.
        QVERIFY(rig.Text("StatusBar1_Panel4").contains("sim:0: not probed: attached through SATA"));
    }

    void TheFirstStatusIsReportedOncePaintedWithoutWaitingForARefresh() {
        Rig rig("degraded.json");
        // The lines logged when the status discovery read is first painted.
        std::optional<std::size_t> log_lines_when_painted;
        PaintWatch mode(rig.window->findChild<QLabel*>("Label17"), "Mirroring(RAID1)", [&] {
            if (!log_lines_when_painted) {
                // Only the first paint is recorded; later paints leave the count as it was.
                log_lines_when_painted = rig.console->events().LogLines().size();
            }
        });
        bool shown = false;
        int paints_when_shown = -1;
        connect(rig.window.get(), &MainWindow::FirstStatusShown, this, [&] {
            shown = true;
            paints_when_shown = mode.paints;
        });
        QTRY_VERIFY_WITH_TIMEOUT(shown, 15000);
        // The status was on the screen when it was reported ...
        QVERIFY(paints_when_shown > 0);
        // ... painted before the first refresh had been read and logged.
        QVERIFY(log_lines_when_painted.has_value());
        // No log line existed when the status was first painted, so the report did not wait for
        // the first refresh.
        QCOMPARE(*log_lines_when_painted, std::size_t{0});
        QTRY_VERIFY_WITH_TIMEOUT(!rig.console->events().LogLines().empty(), 15000);
    }

    void TheEventLogViewerShowsNewLinesLive() {
        // The second drive fails 6 s into the run: after discovery, whose records the start
        // header is written from, and before the second refresh reads it.
        Rig rig("timeline.json", 5);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.console->events().LogLines().empty(), 15000);
        // The viewer reads the console's live log lines, its pending requests and its refresh
        // state, as the main window's own viewer would.
        EventLogWindow viewer(
            pages::LogViewerSources{
                [&]() -> const std::vector<std::string>& {
                    return rig.console->events().LogLines();
                },
                [&] { return pages::MonitoringRunning(rig.console->engine().pending_requests()); },
                [&] { return rig.console->engine().refresh_running(); }},
            rig.logs.path());
        viewer.show();
        auto* memo = viewer.findChild<QPlainTextEdit*>("Memo1");
        const int shown_at_start = memo->blockCount();
        QVERIFY(!memo->toPlainText().contains("HDD2 was failed"));
        // Lines must be added while the viewer is open, within 25 s, and the failure must then
        // appear among them.
        QTRY_VERIFY_WITH_TIMEOUT(memo->blockCount() > shown_at_start, 25000);
        QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().contains("HDD2"), 5000);
        QCOMPARE(viewer.windowTitle(), QString("Event log - Real Time"));
    }

    void WithTheMonitorServiceRunningTheViewerShowsTheMachinesLog() {
        QTemporaryDir service;
        QDir(service.path()).mkdir("log");
        const QString machine_log = service.filePath("log");
        {
            // The announcement file holds the path of the service's log folder, one line ending in
            // a newline.
            std::ofstream announcement(service.filePath("log-folder").toStdString());
            announcement << machine_log.toStdString() << "\n";
            // Today's file is named from the current date as two-digit year, month and day, plus
            // ".log", with a CRLF line marked "from the service".
            const QString today = QDate::currentDate().toString("yyMMdd") + QStringLiteral(".log");
            std::ofstream(QDir(machine_log).filePath(today).toStdString())
                << "D1 HDD2 was failed, [09] from the service\r\n";
        }
        Rig rig("degraded.json", 1, service.filePath("log-folder").toStdString());
        QString shown;
        // OpenEventLog runs a modal viewer, so this timer fires inside it, copies the memo's text
        // and closes the viewer to let the call return.
        QTimer::singleShot(300, rig.window.get(), [&] {
            QWidget* viewer = QApplication::activeModalWidget();
            shown = viewer->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
            viewer->close();
        });
        rig.window->OpenEventLog();
        QVERIFY2(shown.contains("from the service"), qPrintable(shown));
        QVERIFY(rig.Text("StatusBar1_Panel4").contains("monitor service's log in " + machine_log));
        // Status panel four names both the service's log folder and the console's own log folder.
        QVERIFY(rig.Text("StatusBar1_Panel4").contains(rig.logs.path()));
    }

    void OpeningTheViewerTwiceShowsOneWindow() {
        Rig rig("degraded.json");
        int viewers = -1;
        QTimer::singleShot(200, rig.window.get(), [&] {
            // Called while the first viewer is modal; the window ignores it, so exactly one
            // EventLogWindow child is counted.
            rig.window->OpenEventLog();  // ignored: one is open
            viewers = static_cast<int>(rig.window->findChildren<EventLogWindow*>().size());
            QApplication::activeModalWidget()->close();
        });
        rig.window->OpenEventLog();
        QCOMPARE(viewers, 1);
        // Once the viewer has closed, the window no longer reports an event log open.
        QVERIFY(!rig.window->event_log_open());
    }

    void DoubleClickOnTheStatusBarShowsTheSystemInformation() {
        Rig rig("degraded.json");
        QTest::mouseDClick(rig.window->statusBar(), Qt::LeftButton);
        // A double-click on the status bar raises exactly one message, captioned "System
        // Information", which includes an IP address line.
        QCOMPARE(rig.messages.shown.size(), std::size_t{1});
        QCOMPARE(rig.messages.shown[0].caption, std::string("System Information"));
        QVERIFY(rig.messages.shown[0].text.starts_with(
            "\n=========== [System Information] =============="));
        QVERIFY(rig.messages.shown[0].text.find("\nIP Address  : ") != std::string::npos);
    }

    void ClosingWaitsForAFirmwareUpgrade() {
        Rig rig("degraded.json");
        QVERIFY(rig.console->engine().commands().BeginUpgrade());
        // With an upgrade begun, close is refused, the window stays visible, and exactly one
        // "Message" box explains why.
        QVERIFY(!rig.window->close());
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.messages.shown.size(), std::size_t{1});
        QCOMPARE(rig.messages.shown[0].text,
                 std::string("Firmware is upgrading, please wait a moment."));
        QCOMPARE(rig.messages.shown[0].caption, std::string("Message"));
        rig.console->engine().commands().EndUpgrade();
        // After EndUpgrade, close succeeds within 5 s and the engine reports that it is closing.
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->close(), 5000);
        QVERIFY(rig.console->engine().closing());
    }

    void ASecondConsoleEndsAtOnceWithCodeZero() {
        QTemporaryDir runtime;
        // A fresh runtime folder with owner-only permissions is given to both processes through
        // XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QTemporaryDir logs;
        // With --report-startup, "window shown" is written to standard error once the window is
        // up, which the waits below look for.
        const QStringList arguments{"--sim", "--log-dir", logs.path(), "--report-startup"};

        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(RAID_CONSOLE_PATH, arguments);
        QVERIFY(first.waitForStarted());
        QByteArray said;
        // Standard error is collected across polls, and the wait also ends if the first process
        // stops; the next check then fails on that.
        QTRY_VERIFY_WITH_TIMEOUT((said += first.readAllStandardError()).contains("window shown") ||
                                     first.state() != QProcess::Running,
                                 10000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(RAID_CONSOLE_PATH, arguments);
        // The second process must end by itself within 10 s with a normal exit, code 0, and
        // without ever showing a window.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardError().contains("window shown"));

        // The first console is asked to stop, then killed if it has not ended within 10 s.
        first.terminate();
        if (!first.waitForFinished(10000)) {
            first.kill();
            first.waitForFinished();
        }
    }
};

}  // namespace raid::ui

// Provides main and runs every private slot; the .moc include is needed for the Q_OBJECT class
// declared here.
QTEST_MAIN(raid::ui::MainWindowTest)
#include "main_window_test.moc"
