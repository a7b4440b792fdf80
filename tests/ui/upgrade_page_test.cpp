// The Upgrade page on the simulated enclosure: a firmware file chosen and checked, the upgrade
// with its progress panel and the device boxes disabled while it runs, the backup saved first,
// and the completed message. With RAID_PICTURES_DIR set, the page is pictured before, during and
// after the upgrade.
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

#include <memory>
#include <string>
#include <vector>

#include "firmware/firmware_image_layout.hpp"
#include "pages/menu_layout.hpp"
#include "ui/console.hpp"
#include "ui/main_window.hpp"

#include "support/firmware_images.hpp"
#include "support/recording_messages.hpp"

namespace raid::ui {

using testing::RecordingMessages;

constexpr int kStartLimitMs = 60000;
constexpr int kUpgradeLimitMs = 300000;
constexpr int kClickPauseMs = 50;
constexpr int kClickTries = 300;
constexpr char kScenario[] = R"({"disks": [{"drive": 1, "type": "enclosure"}]})";
// The simulated enclosure's firmware type code.
constexpr std::uint8_t kTypeCode = 0x03;

class UpgradePageTest : public QObject {
    Q_OBJECT

  private:
    template <typename T>
    static T* Find(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(name);
        if (found == nullptr) {
            qFatal("no control %s", name);
        }
        return found;
    }
    static void Picture(QWidget& window, const char* name) {
        const QByteArray folder = qgetenv("RAID_PICTURES_DIR");
        if (folder.isEmpty()) {
            return;
        }
        QDir().mkpath(QString::fromLocal8Bit(folder));
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath(name);
        QVERIFY2(window.grab().save(path), qPrintable(path));
    }

  private slots:
    void FileCheckedThenUpgradedWithTheBackupFirst() {
        QTemporaryDir work;
        const QString scenario = work.filePath("enclosure.json");
        {
            QFile file(scenario);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kScenario);
        }
        // A small image for the enclosure: its type code, a version that skips the product check.
        std::vector<std::uint8_t> bytes =
            testing::MakeFirmwareImage(firmware::image::kProductCheckAbove, {0x12, 0x34}, 0x3000);
        bytes[firmware::image::kTypeCodeOffset] = kTypeCode;
        const QString image = work.filePath("new.bin");
        {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size()));
        }

        ConsoleOptions options;
        options.simulated = true;
        options.scenario_files = {scenario.toStdString()};
        options.log_dir = work.filePath("logs").toStdString();
        options.no_mail = true;
        std::string error;
        auto console = Console::Open(options, error);
        QVERIFY2(console, error.c_str());
        RecordingMessages window_messages;
        MainWindow window(*console, window_messages);
        console->messages().set_parent(&window);
        console->messages().set_panel_sink([&window](int panel, const QString& text) {
            window.SetStatusPanel(panel, text.toStdString());
        });
        QSignalSpy shown(&window, &MainWindow::FirstStatusShown);
        window.show();
        console->Start();
        QVERIFY(shown.wait(kStartLimitMs) || !shown.isEmpty());

        auto* notebook = Find<QStackedWidget>(window, "Notebook1");
        auto* menu = Find<QAbstractButton>(window, "Image_FWUpg");
        constexpr int kFirmwarePage = static_cast<int>(pages::Page::kFirmware);
        for (int i = 0; i < kClickTries && notebook->currentIndex() != kFirmwarePage; ++i) {
            menu->click();
            QTest::qWait(kClickPauseMs);
        }
        QCOMPARE(notebook->currentIndex(), kFirmwarePage);
        QTRY_VERIFY(Find<QAbstractButton>(window, "Image2_Load")->isEnabled());
        Picture(window, "1-before.png");

        window.FirmwareFileChosen(image);
        QCOMPARE(Find<QLineEdit>(window, "Edit9")->text(), image);
        QVERIFY(window.upgrade_page().image().loaded());
        QVERIFY(window_messages.shown.empty());
        QVERIFY(Find<QLabel>(window, "StatusBar1_Panel0")->text().startsWith("Chksum:"));

        // Every box the upgrade raises is answered and kept.
        QStringList boxes;
        QTimer answer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->accept();
            }
        });
        answer.start();

        // While the image is programmed: the panel shows the step and the bar moves, the device
        // boxes are off, and the window refuses to close.
        auto* panel = Find<QGroupBox>(window, "Panel1");
        auto* bar = Find<QProgressBar>(window, "ProgressBar1");
        bool looked = false;
        window.set_upgrade_step_watch([&](std::string_view caption) {
            if (caption != "Process 3 / 3" || looked) {
                return;
            }
            looked = true;
            QTest::qWait(1200);  // a tick of the progress timer
            QVERIFY(panel->isVisible());
            QCOMPARE(panel->title(), QString("Process 3 / 3"));
            QCOMPARE(Find<QLabel>(window, "Label12")->text(), QString("Firmware Update..."));
            QVERIFY(bar->value() > 0);
            QVERIFY(!Find<QCheckBox>(window, "CheckBox1")->isEnabled());
            QVERIFY(!window.close());
            Picture(window, "2-during.png");
        });
        const firmware::UpgradeReport report = window.UpgradeFirmware();
        QVERIFY(looked);
        QCOMPARE(report.outcome, firmware::UpgradeOutcome::kCompleted);
        QVERIFY(report.backup_saved);
        QVERIFY(!panel->isVisible());
        QVERIFY(Find<QCheckBox>(window, "CheckBox1")->isEnabled());
        QCOMPARE(window_messages.shown.size(), std::size_t{1});
        QCOMPARE(window_messages.shown[0].text,
                 std::string("Firmware is upgrading, please wait a moment."));
        QVERIFY(boxes.last().startsWith("Firmware Upgrade 3/3 completed!"));
        const QStringList backups =
            QDir(work.filePath("logs/firmware-backup")).entryList({"*.bin"}, QDir::Files);
        QCOMPARE(backups.size(), 1);
        QCOMPARE(
            QFileInfo(QDir(work.filePath("logs/firmware-backup")).filePath(backups.front())).size(),
            qint64{512 * 1024});
        QCOMPARE(Find<QLabel>(window, "StatusBar1_Panel4")->text(), QString("SPI Verify OK"));
        Picture(window, "3-after.png");
        answer.stop();
        window.close();
    }
};

}  // namespace raid::ui

QTEST_MAIN(raid::ui::UpgradePageTest)
#include "upgrade_page_test.moc"
