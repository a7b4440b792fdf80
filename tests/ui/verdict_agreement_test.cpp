// The desktop console and `raidctl status --smart` judge every example enclosure alike: the
// verdict line of the status page says what the command line says.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

#include "ui/console.hpp"
#include "ui/main_window.hpp"

#include "support/recording_messages.hpp"

namespace raid::ui {

namespace {

constexpr int kVerdictLimitMs = 20000;

// A rebuild moves on between the two runs: its percentage is left out of the comparison.
QString WithoutPercent(QString verdict) {
    static const QRegularExpression kPercent(QStringLiteral("\\d+ %"));
    return verdict.replace(kPercent, QStringLiteral("N %"));
}

// The verdicts `raidctl status --smart --json` gives the scenario's enclosures, in list order.
QStringList CommandLineVerdicts(const QString& scenario) {
    QProcess raidctl;
    raidctl.start(QStringLiteral(RAIDCTL_PATH),
                  {"status", "--smart", "--json", "--no-wait", "--sim", scenario});
    if (!raidctl.waitForFinished(60000)) {
        return {"raidctl did not finish"};
    }
    QStringList verdicts;
    const QJsonArray enclosures =
        QJsonDocument::fromJson(raidctl.readAllStandardOutput()).object()["enclosures"].toArray();
    for (const QJsonValue& enclosure : enclosures) {
        verdicts << WithoutPercent(enclosure.toObject()["verdict"].toString());
    }
    return verdicts;
}

}  // namespace

class VerdictAgreementTest : public QObject {
    Q_OBJECT

  private slots:
    void ConsoleAndCommandLineGiveTheSameVerdict_data() {
        QTest::addColumn<QString>("scenario");
        for (const char* name :
             {"degraded.json", "rebuilding.json", "worn-drives.json", "status-read-fails.json",
              "two-enclosures.json", "timeline.json"}) {
            QTest::newRow(name) << QString(RAID_EXAMPLES_DIR "/") + name;
        }
    }

    void ConsoleAndCommandLineGiveTheSameVerdict() {
        QFETCH(QString, scenario);
        const QStringList expected = CommandLineVerdicts(scenario);
        QVERIFY2(!expected.isEmpty(), qPrintable(scenario));

        QTemporaryDir logs;
        ConsoleOptions options;
        options.simulated = true;
        options.scenario_files = {scenario.toStdString()};
        options.log_dir = logs.path().toStdString();
        options.no_mail = true;
        std::string error;
        std::unique_ptr<Console> console = Console::Open(options, error);
        QVERIFY2(console, error.c_str());
        testing::RecordingMessages messages;
        MainWindow window(*console, messages);
        window.show();
        console->Start();

        auto* verdict = window.findChild<QLabel*>("Label_Verdict");
        QVERIFY(verdict != nullptr);
        // The first line of the tool tip is the verdict in words, the second what to do.
        const auto shown = [&] { return WithoutPercent(verdict->toolTip().section('\n', 0, 0)); };
        for (int device = 0; device < expected.size(); ++device) {
            if (device > 0) {
                auto* tab = window.findChild<QAbstractButton*>(
                    QStringLiteral("Image0_D%1").arg(device + 1));
                QVERIFY(tab != nullptr);
                QTRY_VERIFY(tab->isVisible());
                tab->click();
            }
            // SMART data arrive after the first status: the verdict follows them.
            QTRY_COMPARE_WITH_TIMEOUT(shown(), expected[device], kVerdictLimitMs);
            QVERIFY(verdict->isVisible());
        }
        window.Quit();
    }
};

}  // namespace raid::ui

QTEST_MAIN(raid::ui::VerdictAgreementTest)
#include "verdict_agreement_test.moc"
