// The day log does not depend on which program hosts the engine: the headless monitor and the
// desktop console with its window, run over the same timeline with the same calendar, write the
// same lines.
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "events/date_stamp.hpp"
#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "monitor/headless_host.hpp"
#include "monitor/monitor_engine.hpp"
#include "pages/product_texts.hpp"
#include "platform/wall_clock.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"
#include "ui/console.hpp"
#include "ui/main_window.hpp"

#include "support/quiet_doubles.hpp"

namespace raid::ui {

namespace {

using testing::NoNotifier;
using testing::QuietMessages;

// A healthy mirror whose second drive is pulled at 6 s and is back in service at 16 s. The
// refreshes come right after discovery (about 2 s), then at about 12 s and 17 s (the 5-second
// timer's first tick only arms it): they see the drive there, gone and back.
constexpr char kScenario[] = R"({
    "description": "The second drive is pulled, then put back.",
    "disks": [
        {"drive": 0, "type": "plain"},
        {"drive": 1, "type": "enclosure"}
    ],
    "timeline": [
        {"at_ms": 6000, "disk": 1, "drive": {"index": 1, "state": "absent"}},
        {"at_ms": 16000, "disk": 1, "drive": {"index": 1, "state": "in_service"}}
    ]
})";

constexpr platform::LocalTime kNow{2026, 3, 14, 9, 26, 53};
constexpr int kTimeoutMs = 45000;
constexpr char kBackInService[] = "D1 HDD2 was initialized, ";

bool Contains(const std::vector<std::string>& lines, std::string_view part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Runs the event engine after every refresh, as the headless monitor does.
// Watches the day log after each run of the engine's event engine.
class Writer final : public monitor::QuietEngineView {
  public:
    explicit Writer(const monitor::MonitorEngine& engine) : engine_(engine) {}
    void EventsWritten(std::uint8_t) override {
        done = Contains(engine_.events().LogLines(), kBackInService);
    }
    std::atomic<bool> done{false};

  private:
    const monitor::MonitorEngine& engine_;
};

std::vector<std::string> ReadLines(const QString& folder) {
    events::DayLogFiles files(folder.toStdString());
    std::vector<std::string> lines;
    std::string error;
    if (!files.Load(events::DayLogFileName(kNow), lines, error)) {
        lines = {"<cannot read the day log: " + error + ">"};
    }
    return lines;
}

}  // namespace

class DayLogHostsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(scenario_dir_.isValid());
        scenario_file_ = scenario_dir_.filePath("pulled-and-back.json").toStdString();
        std::ofstream(scenario_file_) << kScenario;
    }

    void BothHostsWriteTheSameDayLog() {
        QTemporaryDir headless_logs;
        QTemporaryDir console_logs;
        RunHeadless(headless_logs.path());
        RunConsole(console_logs.path());

        const std::vector<std::string> headless = ReadLines(headless_logs.path());
        const std::vector<std::string> console = ReadLines(console_logs.path());
        QVERIFY2(Contains(headless, " has started from "), Joined(headless).c_str());
        QVERIFY2(Contains(headless, "D1 HDD2 was removed, "), Joined(headless).c_str());
        QVERIFY2(Contains(headless, kBackInService), Joined(headless).c_str());
        QVERIFY2(!Contains(headless, "HDD1 was initialized"), Joined(headless).c_str());
        if (console != headless) {
            QFAIL(("the day logs differ\n--- headless\n" + Joined(headless) + "--- console\n" +
                   Joined(console))
                      .c_str());
        }
    }

  private:
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }

    // `raidctl monitor --sim FILE`, in this process.
    void RunHeadless(const QString& log_dir) {
        monitor::HeadlessHost host;
        sim::SimulatedDisks disks(sim::LoadScenarioFile(scenario_file_), host.clock());
        sim::SimulatedInventory inventory(disks);
        QuietMessages messages;
        NoNotifier notifier;
        events::DayLogFiles store(log_dir.toStdString());
        platform::FixedWallClock wall_clock(kNow);
        monitor::MonitorEngine engine(
            {disks,
             inventory,
             host,
             messages,
             notifier,
             {store, wall_clock, std::string(pages::kProgramTitle),
              [](const std::string& problem) { qWarning("day log: %s", problem.c_str()); }}});
        Writer writer(engine);
        engine.set_view(&writer);
        const std::uint64_t start = host.clock().NowMs();
        const int watch = host.AddTimer(100, [&] {
            if (writer.done || host.clock().NowMs() - start > kTimeoutMs) {
                host.Quit();
            }
        });
        host.EnableTimer(watch, true);
        engine.Start();
        host.Run();
        engine.Stop();
        QVERIFY2(writer.done, "the headless monitor never logged the drive back in service");
    }

    // `raid-console --sim FILE` with its window.
    void RunConsole(const QString& log_dir) {
        ConsoleOptions options;
        options.simulated = true;
        options.scenario_files = {scenario_file_};
        options.log_dir = log_dir.toStdString();
        std::string error;
        std::unique_ptr<Console> console =
            Console::Open(options, error, std::make_unique<platform::FixedWallClock>(kNow));
        QVERIFY2(console != nullptr, error.c_str());
        QuietMessages messages;
        {
            MainWindow window(*console, messages);
            window.show();
            console->Start();
            QTRY_VERIFY_WITH_TIMEOUT(Contains(console->events().LogLines(), kBackInService),
                                     kTimeoutMs);
            console->Stop();
        }
    }

    QTemporaryDir scenario_dir_;
    std::string scenario_file_;
};

}  // namespace raid::ui

QTEST_MAIN(raid::ui::DayLogHostsTest)
#include "day_log_hosts_test.moc"
