// The E-mail page on the simulated enclosure: settings typed into the page are saved into the
// settings folder, come back after a restart, and the Test image sends the test mail to a real
// mail server on a loopback port (STARTTLS and sign-in).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "pages/menu_layout.hpp"
#include "ui/console.hpp"
#include "ui/main_window.hpp"

#include "support/paint_watch.hpp"
#include "support/recording_messages.hpp"

namespace raid::ui {

using testing::PaintWatch;
using testing::RecordingMessages;

// Drives the E-mail page of a simulated console through its named controls, as a user would. A Rig
// opens a Console over a scenario file and a private settings folder, then builds and shows the
// MainWindow. It waits for the first status, then clicks the side-menu image until the notebook
// shows the E-mail page. The first case starts a loopback STARTTLS server from a Python helper
// with a freshly made self-signed certificate. It types settings, saves them with OK, sends a test
// mail, then checks the stored envelope and message and a second Rig over the same folder. The
// second case checks OK's refusal of an empty host and that two enclosures share one set of
// settings.
constexpr int kStartLimitMs = 60000;
constexpr int kClickPauseMs = 50;
// Together these give the menu image at most 300 tries 50 ms apart, about 15 s plus click time, to
// reach the E-mail page; the loop then ends without failing, and the tests' own index checks
// report the miss.
constexpr int kClickTries = 300;
// The default enclosure, with schedule backup: its side menu offers the E-mail page as every
// enclosure's does.
constexpr char kScenario[] = R"({"disks": [{"drive": 1, "type": "enclosure"}]})";
// The server helper is started with this user and password. The user it records must equal what is
// typed into Edit12, and the password typed into Edit8 must match for sign-in to succeed.
constexpr char kUser[] = "rack4";
constexpr char kPassword[] = "s3cret:pass";
// Typed as the sender; the envelope check also expects the test mail to be addressed to this
// address.
constexpr char kSender[] = "rack4@example.com";

// Qt Test runs each private slot below as one test case; the other members are helpers shared by
// the cases.
class EmailPageTest : public QObject {
    Q_OBJECT

  private:
    // The desktop console on one enclosure with a settings folder of its own, its window at the
    // E-mail page once the first discovery is over.
    struct Rig {
        // Declared before messages and window, so C++ destroys it after both; the window is built
        // over this console.
        std::unique_ptr<Console> console;
        RecordingMessages messages;
        std::unique_ptr<MainWindow> window;

        // Returns only after the first status has been shown and the E-mail page is current (or
        // the click tries ran out). A console that fails to open ends the whole run through qFatal
        // rather than failing one case.
        Rig(const QString& scenario, const QString& config, const QString& logs) {
            ConsoleOptions options;
            options.simulated = true;
            options.scenario_files = {scenario.toStdString()};
            options.log_dir = logs.toStdString();
            options.config_dir = config.toStdString();
            std::string error;
            console = Console::Open(options, error);
            if (!console) {
                qFatal("cannot open the console: %s", error.c_str());
            }
            window = std::make_unique<MainWindow>(*console, messages);
            console->messages().set_parent(window.get());
            // Sends the console's panel texts into the window's status bar; StatusBar1_Panel3 is
            // read later for the sending progress and the success text.
            console->messages().set_panel_sink([this](int panel, const QString& text) {
                window->SetStatusPanel(panel, text.toStdString());
            });
            // The spy is made before show and Start so that a FirstStatusShown emitted during
            // either is still recorded.
            QSignalSpy shown(window.get(), &MainWindow::FirstStatusShown);
            window->show();
            console->Start();
            // wait returns false if the signal had already arrived before it was called, so the
            // spy's own record is checked as well; only when both show nothing does the run stop.
            if (!shown.wait(kStartLimitMs) && shown.isEmpty()) {
                qFatal("no status shown");
            }
            // The image answers once the first discovery has ended.
            auto* image = Find<QAbstractButton>("Image_Email");
            auto* notebook = Find<QStackedWidget>("Notebook1");
            // Clicks are repeated because the image does nothing until discovery ends; each pause
            // lets the event loop run so that discovery can progress.
            for (int i = 0; i < kClickTries && notebook->currentIndex() != kEmailPage; ++i) {
                image->click();
                QTest::qWait(kClickPauseMs);
            }
        }
        // Notebook1's index for the E-mail page, compared against currentIndex after each Rig is
        // built.
        static constexpr int kEmailPage = static_cast<int>(pages::Page::kEmail);
        template <typename T>
        T* Find(const char* name) const {
            // Looks up a descendant of the window by type and object name; a missing control
            // aborts the run, so callers dereference the result without checking it.
            T* found = window->findChild<T*>(name);
            if (found == nullptr) {
                qFatal("no control %s", name);
            }
            return found;
        }
        void Type(const char* field, const QString& text) const {
            auto* edit = Find<QLineEdit>(field);
            // Selecting first makes the typed keys replace the field, e.g. Edit1 holding "25" ends
            // up holding only the port, not "25" followed by it.
            edit->selectAll();
            QTest::keyClicks(edit, text);
        }
        void Click(const char* name) const { Find<QAbstractButton>(name)->click(); }
    };

    // Answers every message box the console raises, keeping its text.
    struct BoxAnswerer {
        QStringList texts;
        QTimer timer;
        BoxAnswerer() {
            // The timer fires from the event loop, including the nested loop a modal box runs, so
            // a click that raises a box returns once this accepts it.
            timer.setInterval(50);
            QObject::connect(&timer, &QTimer::timeout, [this] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    // Texts are kept in the order the boxes appeared; the test reads the first one
                    // and searches for the success text.
                    texts << box->text();
                    box->accept();
                }
            });
            timer.start();
        }
    };

    // Writes server.key and server.pem into folder with the openssl tool: a self-signed EC
    // certificate naming both localhost and 127.0.0.1. Returns false if openssl cannot start, runs
    // past kStartLimitMs or exits non-zero.
    static bool MakeCertificate(const QString& folder) {
        QProcess openssl;
        openssl.start(
            "openssl",
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-keyout", folder + "/server.key", "-out", folder + "/server.pem",
             "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        return openssl.waitForFinished(kStartLimitMs) && openssl.exitCode() == 0;
    }

  private slots:
    void SettingsTypedAreSavedAndTheTestMailArrives() {
        QTemporaryDir work;
        const QString config = work.filePath("config");
        const QString received = work.filePath("received");
        // The helper writes each received mail into this folder, so it must exist before the
        // server starts.
        QDir().mkpath(received);
        const QString scenario = work.filePath("enclosure.json");
        {
            QFile file(scenario);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kScenario);
        }
        QVERIFY(MakeCertificate(work.path()));
        // SSL_CERT_FILE is OpenSSL's variable for the default trust file. It is set before any Rig
        // opens so that TLS verification in this process can accept the self-signed server.
        qputenv("SSL_CERT_FILE", (work.path() + "/server.pem").toLocal8Bit());

        // Stops when its standard input closes, which the QProcess's end does.
        QProcess server;
        server.start("/usr/bin/python3",
                     {RAID_TEST_SUPPORT_DIR "/smtp_test_server.py", "--mode", "starttls", "--cert",
                      work.path() + "/server.pem", "--key", work.path() + "/server.key", "--user",
                      kUser, "--password", kPassword, "--out", received});
        // Waits for the helper's first output; on a timeout its standard error is shown in the
        // failure.
        QVERIFY2(server.waitForReadyRead(kStartLimitMs), qPrintable(server.readAllStandardError()));
        const QString ready = QString::fromLatin1(server.readLine()).trimmed();
        QVERIFY2(ready.startsWith("READY "), qPrintable(ready));
        // The ready line is "READY " followed by the port, so mid(6) skips those six characters,
        // e.g. "READY 40123" gives "40123".
        const QString port = ready.mid(6);

        {
            // Scoped so this console and window are destroyed before the saved files are read and
            // a second Rig reopens the same settings folder.
            Rig rig(scenario, config, work.filePath("logs"));
            auto* notebook = rig.Find<QStackedWidget>("Notebook1");
            QCOMPARE(notebook->currentIndex(), static_cast<int>(pages::Page::kEmail));
            // Before anything is typed the port field holds 25, and the user field stays hidden
            // until sign-in is ticked.
            QCOMPARE(rig.Find<QLineEdit>("Edit1")->text(), QString("25"));
            QVERIFY(!rig.Find<QLineEdit>("Edit12")->isVisible());

            rig.Type("Edit2", "127.0.0.1");
            rig.Type("Edit1", port);
            rig.Type("Edit3", "Rack 4");
            rig.Type("Edit4", kSender);
            // Ticking CheckBox8 is what reveals Edit12, checked on the next line.
            rig.Click("CheckBox8");
            QVERIFY(rig.Find<QLineEdit>("Edit12")->isVisible());
            rig.Type("Edit12", kUser);
            rig.Type("Edit8", kPassword);
            rig.Click("Image3_HDDFail");
            rig.Type("Edit7", "ops@example.com");
            rig.Click("Image3_1P");
            rig.Type("Edit10", "Disk trouble");
            rig.Click("Image3_DeviceRemove");
            // After the clicks above, the address typed into Edit7 is shown both in the grid's
            // first cell and in Memo7.
            QCOMPARE(rig.Find<QTableWidget>("StringGrid2")->item(0, 0)->text(),
                     QString("ops@example.com"));
            QCOMPARE(rig.Find<QPlainTextEdit>("Memo7")->toPlainText(), QString("ops@example.com"));
            rig.Click("Image3_Setup");

            // Unsaved edits: the test mail waits for OK.
            BoxAnswerer boxes;
            rig.Click("Image3_Test");
            // With the edits still unsaved, Test only raises the "setting was changed" box, which
            // BoxAnswerer accepts, so nothing has reached the server yet.
            QVERIFY(QDir(received).isEmpty());
            rig.Click("Image3_OK");
            // The saved message counts recipients: the one address typed into Edit7 gives "1
            // recipient".
            const RecordingMessages::Shown saved{
                "The mail settings were saved: server 127.0.0.1, port " + port.toStdString() +
                    ", sender rack4@example.com, signing in as rack4; 1 recipient.",
                "E-Mail Message"};
            QVERIFY(rig.messages.shown == std::vector{saved});
            QVERIFY(QFile::exists(config + "/mail.conf"));
            // Test is clicked again only after the console reports the saved settings loaded,
            // polled for up to 10 s.
            QTRY_VERIFY_WITH_TIMEOUT(rig.console->mail()->state().settings_loaded, 10000);

            // The window is drawn while the mail goes out: the progress text reaches the screen.
            PaintWatch sending(rig.Find<QLabel>("StatusBar1_Panel3"), "Mail is Sending...");
            rig.Click("Image3_Test");
            // The send over STARTTLS with sign-in must finish within 30 s. The success box is
            // found among every box the answerer accepted.
            QTRY_VERIFY_WITH_TIMEOUT(boxes.texts.contains("Send mail Success!"), 30000);
            QVERIFY(sending.paints > 0);
            // The first box answered is the unsaved-settings warning from the earlier Test click.
            QCOMPARE(boxes.texts.first(),
                     QString("E-Mail setting was changed, please click \"OK\" or \"Ignore\" "
                             "button first!"));
            QCOMPARE(rig.Find<QLabel>("StatusBar1_Panel3")->text(), QString("Send mail Success!"));
            rig.window->close();
        }

        QFile envelope(received + "/1.envelope");
        QVERIFY(envelope.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(envelope.readAll()).split('\n');
        // The helper's record of the message: one line per fact, so whole lines are matched. The
        // recipient line names the sender address, not the address typed into Edit7.
        QVERIFY2(lines.contains(QString("to ") + kSender), qPrintable(lines.join('|')));
        QVERIFY(lines.contains("tls yes"));
        QVERIFY(lines.contains(QString("user ") + kUser));
        QFile message(received + "/1.eml");
        QVERIFY(message.open(QIODevice::ReadOnly));
        const QString eml = QString::fromUtf8(message.readAll());
        QVERIFY2(eml.contains("Message] Mail Test"), qPrintable(eml));
        // The subject and body of the test mail are matched by substrings of the saved message.
        QVERIFY(eml.contains("] E-Mail test!"));

        // After a restart the page shows what was saved, and the password only as being set.
        Rig again(scenario, config, work.filePath("logs"));
        QCOMPARE(again.Find<QStackedWidget>("Notebook1")->currentIndex(), Rig::kEmailPage);
        QCOMPARE(again.Find<QLineEdit>("Edit2")->text(), QString("127.0.0.1"));
        QCOMPARE(again.Find<QLineEdit>("Edit1")->text(), port);
        QCOMPARE(again.Find<QLineEdit>("Edit12")->text(), QString(kUser));
        // The password field comes back empty; only the label reports that a password is stored.
        QCOMPARE(again.Find<QLineEdit>("Edit8")->text(), QString());
        QCOMPARE(again.Find<QLabel>("LabelPasswordSet")->text(), QString("password is set"));
        QCOMPARE(again.Find<QTableWidget>("StringGrid1")->item(0, 0)->text(),
                 QString("ops@example.com"));
        QCOMPARE(again.Find<QLineEdit>("Edit10")->text(), QString("Disk trouble"));
        again.window->close();
        // Closing standard input ends the helper; its exit is awaited for up to 10 s.
        server.closeWriteChannel();
        server.waitForFinished(10000);
    }

    // Two enclosures, with and without schedule backup: both offer the E-mail page, inside the
    // window, and both show the one set of settings. OK refuses settings that cannot send.
    void BothEnclosuresShowTheOneMailSetup() {
        QTemporaryDir work;
        const QString config = work.filePath("config");
        // A fresh config folder means no mail.conf exists at first, so the page starts from its
        // defaults.
        Rig rig(RAID_EXAMPLES_DIR "/two-enclosures.json", config, work.filePath("logs"));
        QCOMPARE(rig.Find<QStackedWidget>("Notebook1")->currentIndex(), Rig::kEmailPage);
        const auto* central = rig.Find<QWidget>("Central");
        // Each menu image must be visible, and its bottom edge, mapped into Central, must not pass
        // Central's height, so no image hangs below the window's client area.
        for (const pages::MenuImage& image : pages::kMenuImages) {
            const auto* button = rig.Find<QWidget>(image.name.data());
            QVERIFY2(button->isVisible(), image.name.data());
            QVERIFY2(button->mapTo(central, QPoint(0, button->height())).y() <= central->height(),
                     image.name.data());
        }

        // Nothing typed: the server is named, the cursor waits in its field, nothing is written.
        rig.Click("Image3_HDDFail");
        // With no host typed, OK shows exactly one refusal message and writes no settings file.
        rig.Click("Image3_OK");
        QCOMPARE(rig.messages.shown.size(), std::size_t{1});
        QCOMPARE(rig.messages.shown[0].caption, std::string("E-Mail Message"));
        QCOMPARE(rig.messages.shown[0].text,
                 std::string("The mail settings were not saved: \"E-Mail Host (SMTP)\" is empty. "
                             "Enter the name or address of the mail server."));
        QCOMPARE(rig.Find<QStackedWidget>("PageControl3")->currentIndex(), 0);
        // The page returns to PageControl3's first tab and the focus goes to Edit2, the host field
        // named in the refusal.
        QCOMPARE(rig.window->focusWidget(), rig.Find<QLineEdit>("Edit2"));
        QVERIFY(!QFile::exists(config + "/mail.conf"));

        rig.Type("Edit2", "mail.example.com");
        rig.Type("Edit4", kSender);
        rig.Click("Image3_OK");
        QCOMPARE(rig.messages.shown.size(), std::size_t{2});
        // Only the host and sender are typed, so the port stays 25 and the message reports no
        // recipient.
        QVERIFY(rig.messages.shown[1].text.starts_with(
            "The mail settings were saved: server mail.example.com, port 25, sender "
            "rack4@example.com; no recipient yet"));
        QVERIFY(QFile::exists(config + "/mail.conf"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.console->mail()->state().settings_loaded, 10000);

        // The second enclosure, without schedule backup: the same page over the same settings.
        rig.Click("Image_Sts");
        // Image_Sts returns to the status page and Image0_D2 selects the second enclosure, whose
        // menu hides Image_Setup but keeps Image_Email.
        rig.Click("Image0_D2");
        QVERIFY(!rig.Find<QWidget>("Image_Setup")->isVisible());
        QVERIFY(rig.Find<QWidget>("Image_Email")->isVisible());
        rig.Click("Image_Email");
        QCOMPARE(rig.Find<QStackedWidget>("Notebook1")->currentIndex(), Rig::kEmailPage);
        // The fields on the second enclosure show the settings saved from the first, read from the
        // same folder.
        QCOMPARE(rig.Find<QLineEdit>("Edit2")->text(), QString("mail.example.com"));
        QCOMPARE(rig.Find<QLineEdit>("Edit4")->text(), QString(kSender));
        rig.window->close();
    }
};

}  // namespace raid::ui

// QTEST_MAIN supplies main, builds the application object and runs every private slot in turn; the
// .moc include is needed because a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(raid::ui::EmailPageTest)
#include "email_page_test.moc"
