// The event log window bound to its viewer: live lines, the paused title, the file view, and the
// text box's scroll position.
#include "ui/event_log_window.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "model/request_flags.hpp"

namespace raid::ui {

// Tests EventLogWindow over in-memory sources rather than a running console. The Rig holds a
// vector of lines, request flags and a refreshing flag, which the three lambdas of
// LogViewerSources read. A test changes these directly and then fires Timer1's timeout through
// Tick so that the window reads them again. The cases cover control names and sizes, live
// appending and replacement, and the greyed paused state. They also cover keeping the scroll
// position of a reader who scrolled up, and switching to a chosen log file and back, including a
// cancelled or unreadable choice.
class EventLogWindowTest : public QObject {
    Q_OBJECT

  private:
    // Today's log and the flags the window reads, and a window over them.
    struct Rig {
        // The window reads this vector by reference through a lambda capturing this. window is
        // declared last, so it is destroyed before the data it reads.
        std::vector<std::string> log;
        // Starts with kRequestCycleArmed set, which MonitoringRunning reads as running; clearing
        // the bit is how a test pauses the live view.
        model::RequestFlags flags{model::kRequestCycleArmed};
        std::atomic<bool> refreshing{false};
        std::unique_ptr<EventLogWindow> window;

        // directory is what the window hands its file chooser; the default "/logs" is used where
        // no file is opened.
        explicit Rig(std::vector<std::string> lines, const QString& directory = "/logs")
            : log(std::move(lines)) {
            window = std::make_unique<EventLogWindow>(
                pages::LogViewerSources{[this]() -> const std::vector<std::string>& { return log; },
                                        [this] { return pages::MonitoringRunning(flags); },
                                        [this] { return refreshing.load(); }},
                directory);
        }
        QPlainTextEdit* memo() const { return window->findChild<QPlainTextEdit*>("Memo1"); }
        QTimer* timer() const { return window->findChild<QTimer*>("Timer1"); }
        QPushButton* button(const char* name) const {
            return window->findChild<QPushButton*>(name);
        }
        // Invoking the timeout signal directly makes the window poll at once, whether or not the
        // timer is active, so tests never wait out the 1000 ms interval.
        void Tick() const { QVERIFY(QMetaObject::invokeMethod(timer(), "timeout")); }
        QString Text() const { return memo()->toPlainText(); }
    };

    static std::vector<std::string> Numbered(int first, int count) {
        std::vector<std::string> lines;
        for (int i = first; i < first + count; ++i) {
            lines.push_back("line " + std::to_string(i));
        }
        return lines;
    }

  private slots:
    void ControlsAreNamedAndSized() {
        Rig rig({});
        QCOMPARE(rig.window->objectName(), QString("TForm5"));
        QCOMPARE(rig.window->windowTitle(), QString("Event Log"));
        QVERIFY(rig.memo() != nullptr);
        QVERIFY(rig.memo()->font().bold());
        QCOMPARE(rig.button("Button1")->text(), QString("Real Time Log"));
        QCOMPARE(rig.button("Button2")->text(), QString("View Log File"));
        QCOMPARE(rig.timer()->interval(), 1000);
        QVERIFY(!rig.timer()->isActive());
        QVERIFY(rig.window->width() >= EventLogWindow::kClientWidth);
        QVERIFY(rig.window->height() >= EventLogWindow::kClientHeight);
        const Qt::WindowFlags flags = rig.window->windowFlags();
        // Neither minimise nor maximise buttons may be set, while the close button must be.
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
    }

    void ShowingShowsTheLogAndTicksAppend() {
        Rig rig({"a", "b"});
        rig.window->show();
        // Showing fills the box with the log's lines joined by line breaks and starts the timer.
        QCOMPARE(rig.Text(), QString("a\nb"));
        QCOMPARE(rig.window->windowTitle(), QString("Event log - Real Time"));
        QVERIFY(rig.timer()->isActive());

        rig.log.insert(rig.log.end(), {"c", "d"});
        rig.Tick();
        QCOMPARE(rig.Text(), QString("a\nb\nc\nd"));

        // Nothing new: the box is not touched at all.
        QSignalSpy changes(rig.memo()->document(), &QTextDocument::contentsChange);
        rig.Tick();
        QCOMPARE(changes.count(), 0);

        // A new day's log replaces what was shown.
        rig.log = {"x"};
        rig.Tick();
        QCOMPARE(rig.Text(), QString("x"));

        rig.window->close();
        QVERIFY(!rig.timer()->isActive());
    }

    void PausingGreysTheLiveView() {
        Rig rig({"a"});
        rig.window->show();
        const QColor running = rig.memo()->palette().color(QPalette::Active, QPalette::Text);

        rig.flags &= static_cast<std::uint8_t>(~model::kRequestCycleArmed);
        rig.refreshing = true;  // the title follows even while the log is left alone
        rig.Tick();
        QCOMPARE(rig.window->windowTitle(), QString("Event log - Real Time( Paused )"));
        const QColor paused = rig.memo()->palette().color(QPalette::Active, QPalette::Text);
        // The paused text colour must equal the application's disabled text colour for the memo,
        // and differ from the running colour.
        QCOMPARE(paused,
                 QApplication::palette(rig.memo()).color(QPalette::Disabled, QPalette::Text));
        QVERIFY(paused != running);

        rig.flags |= model::kRequestCycleArmed;
        rig.Tick();
        QCOMPARE(rig.window->windowTitle(), QString("Event log - Real Time"));
        QCOMPARE(rig.memo()->palette().color(QPalette::Active, QPalette::Text), running);
    }

    void AppendingKeepsAReaderWhoScrolledUp() {
        // 300 lines are enough to overflow the box, so the scroll bar has a range to test.
        Rig rig(Numbered(0, 300));
        rig.window->show();
        QScrollBar* bar = rig.memo()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());  // the live log opens at its end

        bar->setValue(10);
        const auto more = Numbered(300, 50);
        rig.log.insert(rig.log.end(), more.begin(), more.end());
        rig.Tick();
        // A reader scrolled up to 10 stays at 10 while 50 lines are appended below.
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum());
        const int before = bar->maximum();
        const auto again = Numbered(350, 50);
        rig.log.insert(rig.log.end(), again.begin(), again.end());
        rig.Tick();
        QVERIFY(bar->maximum() > before);
        // A reader at the bottom is kept at the new bottom after the append.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(rig.Text().endsWith("line 399"));
    }

    void ViewLogFileShowsTheChosenFile() {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath("261212.log");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("first\r\nsecond\r\n");
        file.close();

        Rig rig({"a"}, directory.path());
        QString asked_in;
        // The chooser replaces the file dialog; it records the folder it was offered and returns
        // the file written above.
        rig.window->set_file_chooser([&](QWidget*, const QString& dir) -> std::optional<QString> {
            asked_in = dir;
            return path;
        });
        rig.window->show();
        rig.button("Button2")->click();
        QCOMPARE(asked_in, directory.path());
        // The CRLF endings are shown as plain line breaks, with no empty line after the last one,
        // and the title carries the file name.
        QCOMPARE(rig.Text(), QString("first\nsecond"));
        QCOMPARE(rig.window->windowTitle(), QString("Event log - 261212.log"));
        QVERIFY(!rig.timer()->isActive());

        rig.log.push_back("b");
        rig.button("Button1")->click();
        // Button1 goes back to the live view and rereads the log, including the line added while
        // the file was shown.
        QCOMPARE(rig.Text(), QString("a\nb"));
        QCOMPARE(rig.window->windowTitle(), QString("Event log - Real Time"));
        QVERIFY(rig.timer()->isActive());
    }

    void ACancelledOrUnreadableChoiceFreezesTheView() {
        Rig rig({"a"});
        rig.window->show();

        // A chooser returning nullopt stands for a cancelled dialog: the timer stops, while the
        // text and title stay as they were.
        rig.window->set_file_chooser([](QWidget*, const QString&) { return std::nullopt; });
        rig.button("Button2")->click();
        QVERIFY(!rig.timer()->isActive());
        QCOMPARE(rig.Text(), QString("a"));
        QCOMPARE(rig.window->windowTitle(), QString("Event log - Real Time"));

        rig.window->set_file_chooser(
            [](QWidget*, const QString&) -> std::optional<QString> { return "/nowhere/0.log"; });
        QString caption;
        QString message;
        // Runs inside the error box's modal loop, which the click below enters; it records the
        // box's title and text and closes it so the click can return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            caption = box->windowTitle();
            message = box->text();
            box->close();
        });
        rig.button("Button2")->click();
        QCOMPARE(caption, QString("Error"));
        QVERIFY2(message.contains("/nowhere/0.log"), qPrintable(message));
        QCOMPARE(rig.Text(), QString("a"));
        QCOMPARE(rig.window->windowTitle(), QString("Event log - Real Time"));
        QVERIFY(!rig.timer()->isActive());
    }
};

}  // namespace raid::ui

// Provides main and runs each private slot as one test; the .moc include is needed for the
// Q_OBJECT class in this file.
QTEST_MAIN(raid::ui::EventLogWindowTest)
#include "event_log_window_test.moc"
