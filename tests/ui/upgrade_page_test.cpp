// The Upgrade page on the simulated enclosure: a firmware file chosen and checked, the question
// before the flash is written (Cancel writes nothing), the upgrade with its progress panel and
// the device boxes disabled while it runs, the backup saved first, and the completed message.
// With RAID_PICTURES_DIR set, the page is pictured before, during and after the upgrade, and the
// question box.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/firmware_image_layout.hpp"
#include "pages/menu_layout.hpp"
#include "sim/simulated_disks.hpp"
#include "ui/console.hpp"
#include "ui/main_window.hpp"

#include "support/firmware_images.hpp"
#include "support/recording_messages.hpp"

namespace raid::ui {

using testing::RecordingMessages;

// Upper bound for waiting on the window's first status after the console starts; the simulated
// scenario has to be loaded and read within it.
constexpr int kStartLimitMs = 60000;
constexpr int kUpgradeLimitMs = 300000;
// The menu button is clicked up to 300 times, 50 ms apart, so Open keeps trying for about 15 s
// before it compares the notebook page.
constexpr int kClickPauseMs = 50;
constexpr int kClickTries = 300;
// One enclosure on physical drive 1 with no mode given; the drive number must equal
// kEnclosureDrive for Rig::Controller to find it.
constexpr char kScenario[] = R"({"disks": [{"drive": 1, "type": "enclosure"}]})";
// A mirror whose second drive failed.
constexpr char kDegradedScenario[] =
    R"({"disks": [{"drive": 1, "type": "enclosure", "mode": "mirroring",
                   "drives": [{}, {"state": "failed"}]}]})";
// Controller() looks the enclosure up by this number, so it has to match the "drive" of both
// scenario texts.
constexpr std::uint8_t kEnclosureDrive = 1;
// The simulated enclosure's firmware type code.
constexpr std::uint8_t kTypeCode = 0x03;

// QTEST_MAIN runs each private slot as its own test case, in order, and each case builds a fresh
// Rig.
class UpgradePageTest : public QObject {
    Q_OBJECT

  private:
    // Looks a widget up by object name anywhere under the window. qFatal ends the whole run
    // instead of returning null, so callers can dereference the result directly.
    template <typename T>
    static T* Find(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(name);
        if (found == nullptr) {
            qFatal("no control %s", name);
        }
        return found;
    }
    // Does nothing unless RAID_PICTURES_DIR is set. QVERIFY2 inside a void helper fails the
    // current test and returns from the helper only, naming the path that could not be saved.
    static void Picture(QWidget& window, const char* name) {
        const QByteArray folder = qgetenv("RAID_PICTURES_DIR");
        if (folder.isEmpty()) {
            return;
        }
        QDir().mkpath(QString::fromLocal8Bit(folder));
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath(name);
        QVERIFY2(window.grab().save(path), qPrintable(path));
    }

    // The console on a scenario, its window on the Upgrade page with a new image loaded: a small
    // image for the enclosure, its type code, a version that skips the product check.
    struct Rig {
        // Holds the scenario file, the image and the logs folder, and deletes them all when the
        // Rig dies. Members are destroyed in reverse order, so the window goes before its messages
        // and the console, and the console goes before this folder.
        QTemporaryDir work;
        QString image;
        std::unique_ptr<Console> console;
        RecordingMessages window_messages;
        std::unique_ptr<MainWindow> window;

        // The dynamic_cast on a reference throws std::bad_cast if the backend is not
        // SimulatedDisks; Open always sets options.simulated, so the cast holds for every Rig that
        // Open filled.
        const sim::ControllerModel& Controller() {
            auto& disks = dynamic_cast<sim::SimulatedDisks&>(console->disk_backend());
            return *disks.enclosure(kEnclosureDrive);
        }
        // Copies the flash into a vector, so a snapshot taken before the upgrade can be compared
        // by value with one taken after.
        std::vector<std::uint8_t> FlashNow() {
            const auto bytes = Controller().flash().bytes();
            return {bytes.begin(), bytes.end()};
        }
        // Lists only *.bin files in the backup folder under the logs directory; a folder that does
        // not exist yet gives an empty list.
        QStringList Backups() const {
            return QDir(work.filePath("logs/firmware-backup")).entryList({"*.bin"}, QDir::Files);
        }
    };

    // QVERIFY and QCOMPARE here return from Open, not from the test, so each caller checks
    // QTest::currentTestFailed before it uses the Rig.
    static void Open(Rig& rig, const char* scenario_text) {
        const QString scenario = rig.work.filePath("enclosure.json");
        {
            QFile file(scenario);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(scenario_text);
        }
        // A 0x3000 = 12288-byte image whose version is kProductCheckAbove; the test that upgrades
        // checks the question's version text against that same constant.
        std::vector<std::uint8_t> bytes =
            testing::MakeFirmwareImage(firmware::image::kProductCheckAbove, {0x12, 0x34}, 0x3000);
        // The type code is overwritten after the image is built, so the file matches the simulated
        // enclosure's kTypeCode and passes the check.
        bytes[firmware::image::kTypeCodeOffset] = kTypeCode;
        rig.image = rig.work.filePath("new.bin");
        {
            QFile file(rig.image);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size()));
        }

        // The logs go under the temporary folder, so the backup lands in
        // work/logs/firmware-backup, where Backups() and the question's path look for it.
        ConsoleOptions options;
        options.simulated = true;
        options.scenario_files = {scenario.toStdString()};
        options.log_dir = rig.work.filePath("logs").toStdString();
        options.no_mail = true;
        std::string error;
        rig.console = Console::Open(options, error);
        QVERIFY2(rig.console, error.c_str());
        rig.window = std::make_unique<MainWindow>(*rig.console, rig.window_messages);
        MainWindow& window = *rig.window;
        // The panel sink captures the window by reference, so it depends on rig.window outliving
        // every status message the console sends.
        rig.console->messages().set_parent(&window);
        rig.console->messages().set_panel_sink([&window](int panel, const QString& text) {
            window.SetStatusPanel(panel, text.toStdString());
        });
        // The spy is made before show() and Start(), so a FirstStatusShown emitted before wait()
        // begins is still counted through !shown.isEmpty().
        QSignalSpy shown(&window, &MainWindow::FirstStatusShown);
        window.show();
        rig.console->Start();
        QVERIFY(shown.wait(kStartLimitMs) || !shown.isEmpty());

        auto* notebook = Find<QStackedWidget>(window, "Notebook1");
        auto* menu = Find<QAbstractButton>(window, "Image_FWUpg");
        constexpr int kFirmwarePage = static_cast<int>(pages::Page::kFirmware);
        // Clicks until the notebook shows the firmware page or the tries run out; the QCOMPARE
        // after the loop reports the case where it never does.
        for (int i = 0; i < kClickTries && notebook->currentIndex() != kFirmwarePage; ++i) {
            menu->click();
            QTest::qWait(kClickPauseMs);
        }
        QCOMPARE(notebook->currentIndex(), kFirmwarePage);
        // Polls with Qt's default timeout until the Load button is enabled, and only then does the
        // test choose a file.
        QTRY_VERIFY(Find<QAbstractButton>(window, "Image2_Load")->isEnabled());
    }

    // Answers the question box, when one is up, with `button`; keeps its text and default
    // button. Other boxes are accepted.
    struct Answerer {
        // Ok unless the test sets another button; the question box is always answered with this
        // button.
        QMessageBox::StandardButton button = QMessageBox::Ok;
        QStringList boxes;
        QStringList questions;
        std::vector<QMessageBox::StandardButton> defaults;
        std::function<void(QMessageBox&)> on_question;
        QTimer timer;

        // Modal boxes run their own event loop, so this 50 ms timer still fires while exec()
        // blocks the test, and it answers whatever modal box is up.
        Answerer() {
            timer.setInterval(50);
            QObject::connect(&timer, &QTimer::timeout, [this] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    return;
                }
                // The question box is told apart by its object name. Its text and default button
                // are recorded before on_question runs and before the click closes it.
                if (box->objectName() == "QuestionBox") {
                    questions << box->text();
                    defaults.push_back(box->standardButton(box->defaultButton()));
                    if (on_question) {
                        on_question(*box);
                    }
                    box->button(button)->click();
                    return;
                }
                // Any other modal box is recorded and accepted, so the completed message can be
                // checked afterwards through boxes.last().
                boxes << box->text();
                box->accept();
            });
            timer.start();
        }
    };

  private slots:
    // Uses the degraded mirror scenario so that the question must also carry the warning about the
    // failed drive.
    void CancelOnTheQuestionLeavesTheFlashUntouched() {
        Rig rig;
        Open(rig, kDegradedScenario);
        if (QTest::currentTestFailed()) {
            return;
        }
        MainWindow& window = *rig.window;
        // The file is handed in directly, bypassing any file dialog, and the image must count as
        // loaded before the upgrade button is clicked.
        window.FirmwareFileChosen(rig.image);
        QVERIFY(window.upgrade_page().image().loaded());
        // Snapshot taken before the click, so the comparison after Cancel proves that no byte of
        // the flash changed.
        const std::vector<std::uint8_t> before = rig.FlashNow();

        Answerer answer;
        answer.button = QMessageBox::Cancel;
        answer.on_question = [](QMessageBox& box) { Picture(box, "4-question.png"); };
        std::vector<firmware::UpgradeStep> steps;
        // Records every upgrade step reached; after Cancel the list has to stay empty, meaning no
        // backup read, erase or program.
        window.set_upgrade_step_watch(
            [&steps](firmware::UpgradeStep step) { steps.push_back(step); });
        // The click returns only after the question has been answered and every effect has
        // happened, so the checks below run on the settled state.
        Find<QAbstractButton>(window, "Image2_Upgrade")->click();

        QCOMPARE(answer.questions.size(), 1);
        // Cancel is the default button, so pressing Enter on the question writes nothing.
        QCOMPARE(answer.defaults.front(), QMessageBox::Cancel);
        const QString& question = answer.questions.front();
        // The enclosure, old and new versions as raidctl prints them, the backup's full path,
        // and the warning of a degraded mirror.
        QVERIFY2(question.contains("Device1 ("), qPrintable(question));
        QVERIFY2(question.contains(QString::fromUtf8("Firmware: F:")), qPrintable(question));
        // The new version in uppercase hex without a prefix; for example a value of 255 would give
        // "FF", expected after the arrow and "C:".
        const QString new_version =
            QString::number(firmware::image::kProductCheckAbove, 16).toUpper();
        QVERIFY2(question.contains(QString::fromUtf8(" \u2192 C:") + new_version),
                 qPrintable(question));
        // absolutePath, because the question names the backup by its full path and this check
        // looks for the folder followed by a slash.
        const QString folder = QDir(rig.work.filePath("logs/firmware-backup")).absolutePath();
        QVERIFY2(question.contains(folder + "/"), qPrintable(question));
        QVERIFY2(question.contains("Warning: Degraded: HDD2 failed"), qPrintable(question));
        QVERIFY2(question.contains("cannot be reached until the enclosure is recovered"),
                 qPrintable(question));

        // Nothing was read for a backup, nothing erased or programmed.
        QVERIFY(steps.empty());
        QCOMPARE(rig.FlashNow(), before);
        QVERIFY(rig.Backups().isEmpty());
        QVERIFY(answer.boxes.isEmpty());
        // The progress panel stays hidden and the device box stays enabled, the same state as
        // before the click, and close() succeeds because nothing is running.
        QVERIFY(!Find<QGroupBox>(window, "Panel1")->isVisible());
        QVERIFY(Find<QCheckBox>(window, "CheckBox1")->isEnabled());
        QVERIFY(window.close());
    }

    // Uses the plain enclosure scenario, where no degraded warning appears; the page is pictured
    // before, during and after the upgrade.
    void FileCheckedThenUpgradedWithTheBackupFirst() {
        Rig rig;
        Open(rig, kScenario);
        if (QTest::currentTestFailed()) {
            return;
        }
        MainWindow& window = *rig.window;
        RecordingMessages& window_messages = rig.window_messages;
        const QString& image = rig.image;
        const QTemporaryDir& work = rig.work;
        Picture(window, "1-before.png");

        window.FirmwareFileChosen(image);
        // Choosing the file fills the path edit, shows no message, and puts the checksum in the
        // first status panel.
        QCOMPARE(Find<QLineEdit>(window, "Edit9")->text(), image);
        QVERIFY(window.upgrade_page().image().loaded());
        QVERIFY(window_messages.shown.empty());
        QVERIFY(Find<QLabel>(window, "StatusBar1_Panel0")->text().startsWith("Chksum:"));

        // Every box the upgrade raises is answered and kept; the question with OK.
        Answerer answer;
        // A reference to the Answerer's list, so the completion box recorded during
        // UpgradeFirmware can be read after the call.
        const QStringList& boxes = answer.boxes;

        // While the image is programmed: the panel shows the step and the bar moves, the device
        // boxes are off, and the window refuses to close.
        auto* panel = Find<QGroupBox>(window, "Panel1");
        auto* bar = Find<QProgressBar>(window, "ProgressBar1");
        // Set on the first kVerify step only, so the checks in the watch run once; the QVERIFY
        // after the upgrade proves that the step was reached at all.
        bool looked = false;
        window.set_upgrade_step_watch([&](firmware::UpgradeStep step) {
            if (step != firmware::UpgradeStep::kVerify || looked) {
                return;
            }
            looked = true;
            // While the watch holds the upgrade, qWait runs the event loop long enough for
            // progress and painting to reach the widgets that are checked next.
            QTest::qWait(1200);  // a tick of the progress timer
            QVERIFY(panel->isVisible());
            // The verify stage is shown as the third of three processes.
            QCOMPARE(panel->title(), QString("Process 3 / 3"));
            QCOMPARE(Find<QLabel>(window, "Label12")->text(), QString("Firmware Update..."));
            QVERIFY(bar->value() > 0);
            QVERIFY(!Find<QCheckBox>(window, "CheckBox1")->isEnabled());
            // close() returns false while the upgrade runs, and the window stays open.
            QVERIFY(!window.close());
            Picture(window, "2-during.png");
        });
        // UpgradeFirmware returns only when the upgrade has ended, with the report of its outcome
        // and whether the backup was saved.
        const firmware::UpgradeReport report = window.UpgradeFirmware();
        QVERIFY(looked);
        QCOMPARE(answer.questions.size(), 1);
        QCOMPARE(report.outcome, firmware::UpgradeOutcome::kCompleted);
        QVERIFY(report.backup_saved);
        QVERIFY(!panel->isVisible());
        QVERIFY(Find<QCheckBox>(window, "CheckBox1")->isEnabled());
        // Exactly one message went through the window's own messages, the wait notice; the
        // question and the completed box came as modal boxes.
        QCOMPARE(window_messages.shown.size(), std::size_t{1});
        QCOMPARE(window_messages.shown[0].text,
                 std::string("Firmware is upgrading, please wait a moment."));
        QVERIFY(boxes.last().startsWith("Firmware Upgrade 3/3 completed!"));
        const QStringList backups = rig.Backups();
        QCOMPARE(backups.size(), 1);
        // The backup is 512 * 1024 = 524288 bytes, far more than the 12288-byte image that was
        // written, so it is not a copy of the new file.
        QCOMPARE(
            QFileInfo(QDir(work.filePath("logs/firmware-backup")).filePath(backups.front())).size(),
            qint64{512 * 1024});
        QCOMPARE(Find<QLabel>(window, "StatusBar1_Panel4")->text(), QString("SPI Verify OK"));
        // The path named in the question is exactly the backup file that was written afterwards.
        QVERIFY(answer.questions.front().contains(
            QDir(work.filePath("logs/firmware-backup")).filePath(backups.front())));
        Picture(window, "3-after.png");
        // Stops the polling before the window closes, so no later modal box gets answered by this
        // test.
        answer.timer.stop();
        window.close();
    }
};

}  // namespace raid::ui

// QTEST_MAIN creates the QApplication that widgets need and runs the slots; the .moc include
// supplies the Q_OBJECT code for this class.
QTEST_MAIN(raid::ui::UpgradePageTest)
#include "upgrade_page_test.moc"
