// raid-console's command line: help, version and mistakes are answered without a display,
// --speed takes exactly the whole numbers 1-1000, and a log folder that cannot be made is told
// in the words raidctl uses.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/console.hpp"

namespace raid::ui {

class ConsoleCommandLineTest : public QObject {
    Q_OBJECT

  private:
    // exit_code stays -1 when the process did not finish in time.
    struct Run {
        int exit_code = -1;
        QByteArray out;
        QByteArray err;
    };

    // raid-console with ARGUMENTS and no display of any kind.
    static Run Headless(const QStringList& arguments) {
        // Without these variables the process has no display to reach, so a passing run shows that
        // these paths never need one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(RAID_CONSOLE_PATH, arguments);
        Run run;
        // After 10 seconds the process is killed and reaped, and the Run comes back with exit code
        // -1 and no output.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // An abnormal exit is stored as the negated code.
        run.exit_code =
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

  private slots:
    // Help goes to standard output with exit code 0 and nothing on standard error.
    void HelpAndVersionNeedNoDisplay() {
        const Run help = Headless({"--help"});
        QCOMPARE(help.exit_code, 0);
        QVERIFY2(help.out.startsWith("Usage: raid-console "), help.out.constData());
        QVERIFY(help.out.contains("--version"));
        QVERIFY2(help.err.isEmpty(), help.err.constData());

        // --version is still answered alone when it follows --sim.
        const Run version = Headless({"--sim", "--version"});
        QCOMPARE(version.exit_code, 0);
        QCOMPARE(version.out, QByteArray("raid-console " RAID_VERSION "\n"));
        QVERIFY2(version.err.isEmpty(), version.err.constData());
    }

    void MistakesAreToldWithoutDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("first_line");
        QTest::newRow("fraction") << QStringList{"--speed", "2.5"}
                                  << QByteArray(
                                         "raid-console: --speed: must be a whole number "
                                         "from 1 to 1000");
        QTest::newRow("no value") << QStringList{"--log-dir"}
                                  << QByteArray("raid-console: --log-dir needs a value");
        QTest::newRow("unknown") << QStringList{"--frobnicate"}
                                 << QByteArray("raid-console: unknown argument --frobnicate");
    }
    void MistakesAreToldWithoutDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, first_line);
        const Run run = Headless(arguments);
        QCOMPARE(run.exit_code, 1);
        // Only the first line of standard error is compared; of the usage text that follows, only
        // its start is looked for.
        QCOMPARE(run.err.left(run.err.indexOf('\n')), first_line);
        QVERIFY(run.err.contains("Usage: raid-console "));
    }

    void SpeedIsAWholeNumberFrom1To1000_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("1000") << "1000" << true;
        // 0 and 1001 sit just outside the range. 4294967297 is 2^32 + 1, whose low 32 bits read as
        // 1, so it is refused rather than wrapped.
        for (const char* refused : {"0", "1001", "2.5", "-1", "1e3", "fast", "4294967297"}) {
            QTest::newRow(refused) << refused << false;
        }
    }
    // Parses in this process, without starting raid-console, so the accepted value can be read
    // back from options.
    void SpeedIsAWholeNumberFrom1To1000() {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        ConsoleOptions options;
        QString error;
        QCOMPARE(ParseConsoleOptions({"raid-console", "--speed", value}, options, error), accepted);
        if (accepted) {
            QCOMPARE(options.speed, value.toUInt());
        } else {
            QCOMPARE(error, QStringLiteral("--speed: must be a whole number from 1 to 1000"));
        }
    }

    // A plain file stands where a folder of the log path must go, so the log folder cannot be
    // created.
    void LogFolderThatCannotBeMadeIsNamed() {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QFile plain(work.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        ConsoleOptions options;
        options.simulated = true;
        options.log_dir = work.filePath("plain/logs").toStdString();
        std::string error;
        QVERIFY(Console::Open(options, error) == nullptr);
        // Only this prefix, the folder path and a colon, is checked; the text after it is not.
        const std::string expected = "cannot create the log folder " + options.log_dir + ": ";
        QVERIFY2(error.starts_with(expected), error.c_str());
    }
};

}  // namespace raid::ui

// The GUI-less main starts no GUI application: these tests launch raid-console as a separate
// process or call its parsing and Open directly.
QTEST_GUILESS_MAIN(raid::ui::ConsoleCommandLineTest)
#include "console_command_line_test.moc"
