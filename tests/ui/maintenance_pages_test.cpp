// The Setup and SMART pages and the buzzer box on the simulated enclosure: a backup period set
// and read back, the buzzer unmuted and read back, each drive's SMART attributes with their
// verdicts, and the SMART dump files.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>

#include "model/status_layout.hpp"
#include "pages/menu_layout.hpp"
#include "ui/console.hpp"
#include "ui/main_window.hpp"

#include "support/recording_messages.hpp"

namespace raid::ui {

using testing::RecordingMessages;

// Rig waits up to this long for the first status to appear, and Open clicks at most 300 times with
// a 50 ms pause between clicks, so a page gets about 15 s to appear.
constexpr int kStartLimitMs = 60000;
constexpr int kClickPauseMs = 50;
constexpr int kClickTries = 300;
// Room a grid cell keeps beside its text.
constexpr int kCellPaddingPx = 4;

// Each slot builds its own Rig, so every test starts with a new console and window and leaves
// nothing behind for the next one.
class MaintenancePagesTest : public QObject {
    Q_OBJECT

  private:
    // The console on the worn-drives example, its window shown and started; every message box
    // is answered and kept.
    struct Rig {
        // Declared first, so it is destroyed last, after the console and window that write log
        // files and SMART dumps into it.
        QTemporaryDir logs;
        // Declared before the window, which is built on a reference to it, so the window is
        // destroyed first.
        std::unique_ptr<Console> console;
        RecordingMessages window_messages;
        std::unique_ptr<MainWindow> window;
        // The text of each message box the answer timer accepted, in the order the boxes appeared;
        // the tests compare this list.
        QStringList boxes;
        QTimer answer;

        // Defaults to the worn-drives example; a test can name another file in the same examples
        // directory, as the failed-drive test does with degraded.json.
        explicit Rig(const char* example = "worn-drives.json") {
            ConsoleOptions options;
            options.simulated = true;
            options.scenario_files = {std::string(RAID_EXAMPLES_DIR) + "/" + example};
            options.log_dir = logs.path().toStdString();
            options.no_mail = true;
            std::string error;
            // Open returns null and fills error when it fails, and qFatal then stops the whole
            // test run rather than only this test.
            console = Console::Open(options, error);
            if (!console) {
                qFatal("cannot open the console: %s", error.c_str());
            }
            window = std::make_unique<MainWindow>(*console, window_messages);
            console->messages().set_parent(window.get());
            // Sends the text the console's messages give to a status panel on to the window, so
            // panel text such as StatusBar1_Panel4 can be read back from the window.
            console->messages().set_panel_sink([this](int panel, const QString& text) {
                window->SetStatusPanel(panel, text.toStdString());
            });
            answer.setInterval(20);
            // Every 20 ms, the timer looks for a modal QMessageBox, records its text and accepts
            // it. Without this, a box opened with exec() would block the test until it was closed
            // by hand.
            QObject::connect(&answer, &QTimer::timeout, [this] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    boxes << box->text();
                    box->accept();
                }
            });
            answer.start();
            // The spy is made before show and Start so a signal sent during Start is caught. The
            // isEmpty check accepts a signal that arrived before wait began, which makes wait time
            // out and return false.
            QSignalSpy shown(window.get(), &MainWindow::FirstStatusShown);
            window->show();
            console->Start();
            if (!shown.wait(kStartLimitMs) && shown.isEmpty()) {
                qFatal("the status was never shown");
            }
        }
        // Stops the run and names the control when it is missing, instead of handing a null
        // pointer to the test.
        template <typename T>
        T* Find(const char* name) const {
            T* found = window->findChild<T*>(name);
            if (found == nullptr) {
                qFatal("no control %s", name);
            }
            return found;
        }
        QString Text(const char* name) const { return Find<QLabel>(name)->text(); }
        // Clicks a side menu image until its page is shown (the first pass refuses it).
        bool Open(const char* image, pages::Page page) const {
            auto* notebook = Find<QStackedWidget>("Notebook1");
            // Stops clicking as soon as the stack shows the page, which relies on the pages::Page
            // value being the page's index in Notebook1.
            for (int i = 0; i < kClickTries && notebook->currentIndex() != int(page); ++i) {
                Find<QAbstractButton>(image)->click();
                // qWait runs the event loop, so the click can take effect before the index is
                // checked again.
                QTest::qWait(kClickPauseMs);
            }
            return notebook->currentIndex() == int(page);
        }
        // True when any event log line contains start at any position, not only at the start of
        // the line.
        bool Logged(const std::string& start) const {
            const std::vector<std::string>& lines = console->events().LogLines();
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(start) != std::string::npos;
            });
        }
        std::uint8_t Record(std::size_t offset) const {
            // The byte at offset in the status record at index 1; at() throws if fewer than two
            // records were read.
            return console->engine().records().status.at(1)[offset];
        }
    };

  private slots:
    void BackupPeriodIsSetFromTheSetupPageAndReadBack() {
        Rig rig;
        QVERIFY(rig.Open("Image_Setup", pages::Page::kSchedule));
        // The enclosure's 2 days 18 hours in 6-hour units: a user period.
        QVERIFY(rig.Find<QRadioButton>("RadioButton1")->isChecked());
        QCOMPARE(rig.Find<QComboBox>("ComboBox1")->currentText(), QString("02"));
        QCOMPARE(rig.Find<QComboBox>("ComboBox2")->currentText(), QString("18"));
        QVERIFY(rig.Find<QComboBox>("ComboBox2")->isVisible());
        // The object names of the preset buttons differ from their captions, so the test checks
        // the captions that are shown.
        QCOMPARE(rig.Find<QRadioButton>("RadioButton_30min")->text(), QString("12 hours"));
        QCOMPARE(rig.Find<QRadioButton>("RadioButton_1Hour")->text(), QString("1 day"));
        QCOMPARE(rig.Find<QRadioButton>("RadioButton_3Hour")->text(), QString("7 days"));
        QCOMPARE(rig.Text("Label_Backep_Period"),
                 QString("Schedule Backup Period(Setted): 2 days 18 hours"));
        QVERIFY(rig.Text("Label_Backup_mess").startsWith(" Wait to Backup in minutes : 9"));

        // The same period again sends nothing and says nothing.
        rig.Find<QAbstractButton>("Image1_Set")->click();
        // Allows half a second for a box to appear; the list staying empty shows that none did.
        QTest::qWait(500);
        QVERIFY(rig.boxes.isEmpty());

        rig.Find<QRadioButton>("RadioButton_1Hour")->click();
        // Choosing a preset hides the hours list, and RadioButton1 shows it again.
        QVERIFY(!rig.Find<QComboBox>("ComboBox2")->isVisible());
        rig.Find<QAbstractButton>("Image1_Set")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.boxes, QStringList{"Schedule Backup Setting OK!"}, 10000);
        // 1 day is 24 hours, which is 4 six-hour units. The starting period of 2 days 18 hours is
        // 66 hours, or 11 units.
        QCOMPARE(rig.Record(model::status::kScheduleInfo), std::uint8_t{4});
        // With no hours in the period, the label ends in a space.
        QCOMPARE(rig.Text("Label_Backep_Period"),
                 QString("Schedule Backup Period(Setted): 1 day "));
        // The log line comes later than the box, so the wait here is longer.
        QTRY_VERIFY_WITH_TIMEOUT(rig.Logged("D1 Backup Period(Setted): 1d, "), 15000);

        // A user period of 1 day 6 hours.
        rig.Find<QRadioButton>("RadioButton1")->click();
        // Index 1 in both lists, read back below as 1 day 6 hours.
        rig.Find<QComboBox>("ComboBox1")->setCurrentIndex(1);
        rig.Find<QComboBox>("ComboBox2")->setCurrentIndex(1);
        rig.Find<QAbstractButton>("Image1_Set")->click();
        // Waits for a second box, which follows the first one from the 1-day change.
        QTRY_COMPARE_WITH_TIMEOUT(rig.boxes.size(), 2, 10000);
        QCOMPARE(rig.boxes.last(), QString("Schedule Backup Setting OK!"));
        // 1 day 6 hours is 30 hours, and 30 / 6 gives 5 units.
        QCOMPARE(rig.Record(model::status::kScheduleInfo), std::uint8_t{5});
        QCOMPARE(rig.Text("Label_Backep_Period"),
                 QString("Schedule Backup Period(Setted): 1 day 6 hours"));
    }

    void TheBuzzerBoxIsSentAndReadBack() {
        Rig rig;
        auto* box = rig.Find<QCheckBox>("CheckBox5");
        QVERIFY(box->isVisible());
        QVERIFY(box->isChecked());  // the example's buzzer is muted
        // A checked (muted) box matches a clear buzzer-enabled bit in the control flags byte.
        QCOMPARE(rig.Record(model::status::kControlFlags) & model::status::kBuzzerEnabledBit, 0);
        // A click during the first status pass is ignored: the box is used once it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.console->engine().FirstPass(), 15000);
        QVERIFY(box->isEnabled());
        box->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!box->isEnabled());  // until a refresh has read the buzzer back
        QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), 15000);
        QVERIFY(!box->isChecked());
        // After unmuting, the record read back has the enabled bit set.
        QVERIFY(rig.Record(model::status::kControlFlags) & model::status::kBuzzerEnabledBit);
        QTRY_VERIFY_WITH_TIMEOUT(rig.Logged("D1 Buzzer Mute(setted): OFF, "), 15000);
        // Changing the buzzer opens no message box.
        QVERIFY(rig.boxes.isEmpty());
    }

    void TheSmartPageShowsEachDrivesAttributesAndVerdict() {
        Rig rig;
        // Waits until the overall verdict of drive [0][1] is known before the summary labels are
        // checked.
        QTRY_VERIFY_WITH_TIMEOUT(rig.console->engine().Smart().drives[0][1].overall_known, 15000);
        QTRY_VERIFY(rig.Text("Label_SMART2").contains("Error"));
        QVERIFY(rig.Text("Label_SMART1").contains("Warning"));
        QVERIFY(rig.Open("Image_SMART", pages::Page::kSmart));

        auto* grid = rig.Find<QTableWidget>("StringGrid3");
        QVERIFY(grid->isVisible());
        // HDD1 lists 9 attributes in the example; HDD2 lists 7 below.
        QCOMPARE(grid->rowCount(), 9);
        QCOMPARE(rig.Text("Label22"), QString(" SMART - HDD1 : SimTech SD2000 2TB SATA"));
        QCOMPARE(rig.Text("Label23"), QString(" Warning "));
        QCOMPARE(rig.Text("Label24"), QString(" 4K Sector supported : Yes "));
        QCOMPARE(grid->item(4, 0)->text(), QString("C4-Reallocation Event count"));
        QCOMPARE(grid->item(4, 5)->text(), QString("Alert"));
        QCOMPARE(grid->item(4, 5)->background().color(), QColor(Qt::yellow));
        // An attribute id with no known name is still listed, shown as UnKnown.
        QCOMPARE(grid->item(8, 0)->text(), QString("AAh-UnKnown"));
        QCOMPARE(rig.Find<QTableWidget>("StringGrid4")->item(0, 3)->text(), QString("Threshold"));
        // Every name whole in its cell, wrapped when it is long; the tool tips add the id and
        // the raw value in decimal.
        for (int row = 0; row < grid->rowCount(); ++row) {
            const QTableWidgetItem* name = grid->item(row, 0);
            const QRect cell = grid->visualItemRect(name);
            // The text is laid out word-wrapped in the cell's width less 4 px of padding, with up
            // to four cell heights to grow into. The name fits only if the height it needs is no
            // more than one cell.
            const QRect needed =
                QFontMetrics(grid->font())
                    .boundingRect(QRect(0, 0, cell.width() - kCellPaddingPx, cell.height() * 4),
                                  Qt::TextWordWrap, name->text());
            QVERIFY2(needed.width() <= cell.width() && needed.height() <= cell.height(),
                     qPrintable(name->text()));
        }
        // Wide enough for 12 digits, as many as a raw value has (000000000FF0).
        QVERIFY(grid->columnWidth(4) >=
                QFontMetrics(grid->font()).horizontalAdvance("000000000000"));
        // 196 in decimal is 0xC4, the prefix of the name in the cell.
        QCOMPARE(grid->item(4, 0)->toolTip(), QString("Reallocation Event count\nid 196 (0xC4)"));
        // 0x23A0 is 2×4096 + 3×256 + 10×16 = 8192 + 768 + 160 = 9120.
        QCOMPARE(grid->item(2, 4)->toolTip(), QString("0000000023A0 hexadecimal = 9120 decimal"));
        QVERIFY(!rig.Find<QLabel>("LabelSmartNote")->isVisible());

        rig.Find<QAbstractButton>("Image5_HDD2")->click();
        // Clicking the tab refills the grid at once, so no wait is needed before checking it.
        QCOMPARE(grid->rowCount(), 7);
        QCOMPARE(rig.Text("Label23"), QString(" Error "));
        QCOMPARE(rig.Find<QLabel>("Label23")->palette().color(QPalette::WindowText),
                 QColor(Qt::red));
        QCOMPARE(rig.Text("Label24"), QString(" 4K Sector supported : No "));
        QCOMPARE(rig.Find<QLabel>("Label24")->toolTip(), QString("WORD[106]=0x4000"));
        QCOMPARE(grid->item(1, 5)->text(), QString("Error"));
        QCOMPARE(grid->item(1, 5)->background().color(), QColor(Qt::red));

        // Selecting a raw value puts it into status panel 4.
        grid->setCurrentCell(1, 4);
        QCOMPARE(rig.Text("StatusBar1_Panel4"), QString("000000000FF0"));

        // A double click on the countdown saves both drives' blocks.
        QTest::mouseDClick(rig.Find<QLabel>("Label21"), Qt::LeftButton);
        const QDir logs(rig.logs.path());
        // Each dump is 1024 bytes and is written to the log directory the Rig set up.
        QCOMPARE(QFileInfo(logs.filePath("dSMART00.bin")).size(), qint64{1024});
        QCOMPARE(QFileInfo(logs.filePath("sSMART00.bin")).size(), qint64{1024});
        QVERIFY(rig.Text("StatusBar1_Panel4").startsWith("Svae File OK :"));
    }

    // A failed drive's tab says so in a sentence instead of listing what was read of it before.
    void TheSmartPageNamesAFailedDrive() {
        Rig rig("degraded.json");
        // In this example, drive [0][0] is the one waited for before the page is opened.
        QTRY_VERIFY_WITH_TIMEOUT(rig.console->engine().Smart().drives[0][0].overall_known, 15000);
        QVERIFY(rig.Open("Image_SMART", pages::Page::kSmart));
        rig.Find<QAbstractButton>("Image5_HDD2")->click();
        auto* note = rig.Find<QLabel>("LabelSmartNote");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("HDD2 failed: SMART cannot be read"));
        QVERIFY(!rig.Find<QTableWidget>("StringGrid3")->isVisible());
        // A failed drive gets no verdict text, so the label is empty.
        QCOMPARE(rig.Text("Label23"), QString());
        // Going back to HDD1 hides the note and brings back its grid and verdict.
        rig.Find<QAbstractButton>("Image5_HDD1")->click();
        QVERIFY(!note->isVisible());
        QVERIFY(rig.Find<QTableWidget>("StringGrid3")->isVisible());
        QCOMPARE(rig.Text("Label23"), QString(" Good "));
    }
};

}  // namespace raid::ui

// Builds the QApplication and runs each private slot in turn; the moc include supplies the
// Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(raid::ui::MaintenancePagesTest)
#include "maintenance_pages_test.moc"
