#include "cli/monitor_command.hpp"

#include <csignal>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/console_messages.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/json_output.hpp"
#include "cli/nothing_found.hpp"
#include "cli/notification_channels.hpp"
#include "cli/status_command.hpp"
#include "console/console_session.hpp"
#include "console/disk_system.hpp"
#include "events/date_stamp.hpp"
#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "model/ata_text.hpp"
#include "monitor/headless_host.hpp"
#include "monitor/monitor_engine.hpp"
#include "platform/wall_clock.hpp"

namespace raid::cli {

namespace {

// Set by SIGINT and SIGTERM; the monitor's own timer notices it.
volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void OnStopSignal(int) {
    g_stop_signal = 1;
}

constexpr std::uint32_t kWatchTimerMs = 500;
constexpr std::uint32_t kDeviceChangeCheckMs = 2000;

// Prints each new line of the day log after every run of the event engine.
class LinePrinter final : public monitor::EventWriter {
  public:
    LinePrinter(events::EventEngine& engine, bool json) : engine_(engine), json_(json) {}
    void WriteEvents(std::uint8_t result_mask) override {
        engine_.WriteEvents(result_mask);
        const auto& lines = engine_.LogLines();
        if (lines.size() < printed_) {
            printed_ = 0;  // a new day's log
        }
        for (; printed_ < lines.size(); ++printed_) {
            if (json_) {
                // The lines carry enclosure texts, Latin-1 bytes; JSON is UTF-8.
                const std::string line = monitor::Latin1ToUtf8(lines[printed_]);
                fmt::print("{}\n", DumpJson(nlohmann::json{{"line", line}}));
            } else {
                fmt::print("{}\n", lines[printed_]);
            }
        }
        std::fflush(stdout);
        ++runs_;
    }
    std::size_t runs() const { return runs_; }
    // Lines already in today's file at start are not news.
    void SkipExisting(std::size_t lines) { printed_ = lines; }

  private:
    events::EventEngine& engine_;
    bool json_;
    std::size_t printed_ = 0;
    std::size_t runs_ = 0;
};

// The progress marks of the refresh, on stderr when asked for, and why a discovery found
// nothing.
class MonitorView final : public monitor::QuietEngineView {
  public:
    explicit MonitorView(bool verbose) : verbose_(verbose) {}
    void set_engine(const monitor::MonitorEngine* engine) { engine_ = engine; }
    void SetDetectingText(std::string_view text) override {
        QuietEngineView::SetDetectingText(text);
        // Only the end of a discovery that found nothing sets the text in this state.
        if (engine_ != nullptr && engine_->NothingPublished()) {
            PrintWhyNothingFound(engine_->published_disks());
        }
    }
    void SetStatusPanel(int panel, std::string_view text) override {
        if (verbose_) {
            fmt::print(stderr, "[{}] {}\n", panel, text);
        }
    }

  private:
    bool verbose_;
    const monitor::MonitorEngine* engine_ = nullptr;
};

}  // namespace

int RunMonitor(const MonitorOptions& options) {
    auto channels = std::make_unique<NotificationChannels>();
    NotificationChannels& notifier = *channels;
    if (!notifier.Configure(options)) {
        return kExitBadInput;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    if (options.test_alert) {
        return SendTestAlerts(notifier, [] { return g_stop_signal != 0; });
    }

    monitor::HeadlessHost host;
    std::string problem;
    console::DiskSystemOptions disk_options;
    disk_options.simulated = options.simulated;
    disk_options.scenario_files = options.scenario_files;
    disk_options.speed = options.speed;
    const auto disks = console::OpenDiskSystem(disk_options, host.clock(), problem);
    if (!disks) {
        Fail(problem);
        return kExitBadInput;
    }
    // Watched from the start, before the first discovery.
    device::DeviceChangeSource& changes = disks->changes();

    ConsoleMessages messages;
    MonitorView view(options.verbose);
    platform::SystemWallClock wall_clock;
    console::SessionOptions session_options;
    session_options.log_folder = options.log_dir;
    session_options.probe_all = options.probe_all;
    const auto session = console::ConsoleSession::Open(
        session_options,
        {*disks, host, view, messages, wall_clock, [](const std::string& why) { Fail(why); }},
        std::move(channels), problem);
    if (!session) {
        Fail(problem);
        return kExitBadInput;
    }
    const std::string& log_dir = session->log_folder();
    if (!options.once && isatty(STDOUT_FILENO) != 0) {
        // Someone watches: where the log is and how to stop, on stderr to keep stdout the log's.
        fmt::print(stderr, "Watching; the day log is in {}; press Ctrl+C to stop.\n", log_dir);
    }

    monitor::MonitorEngine& engine = session->engine();
    view.set_engine(&engine);
    events::EventEngine& events = session->events();
    events::DayLogFiles& store = session->store();
    LinePrinter printer(events, options.json);
    {
        const std::string today = events::DayLogFileName(wall_clock.Now());
        std::vector<std::string> existing;
        std::string unread;
        if (store.Exists(today) && store.Load(today, existing, unread)) {
            printer.SkipExisting(existing.size());
        }
    }
    engine.set_event_writer(&printer);

    const std::uint64_t start_ms = host.clock().NowMs();
    bool nothing_found = false;
    std::uint64_t last_change_check = start_ms;
    const int watch = host.AddTimer(kWatchTimerMs, [&] {
        const std::uint64_t now = host.clock().NowMs();
        if (now - last_change_check >= kDeviceChangeCheckMs || changes.FileDescriptor() >= 0) {
            last_change_check = now;
            if (changes.TakeChanges()) {
                engine.OnDeviceChange();
            }
        }
        const bool expired = options.duration_s > 0 &&
                             static_cast<double>(now - start_ms) >= options.duration_s * 1000;
        if (options.once && engine.discoveries() > 0 && !engine.cycle().busy() &&
            !engine.cycle().done() && engine.selection().published.count == 0) {
            nothing_found = true;
        }
        if (g_stop_signal != 0 || expired || nothing_found ||
            (options.once && printer.runs() > 0)) {
            host.Quit();
        }
    });
    host.EnableTimer(watch, true);
    session->Start();
    host.Run();
    session->Stop();
    notifier.Stop();  // a program still running is ended, so --duration is kept

    if (!options.once) {
        return kExitOk;
    }
    // A day log that could not be read or written is a bad input, as a trace file is.
    const int log_bits = events.log_file_failed() ? kExitBadInput : kExitOk;
    if (engine.selection().published.count == 0) {
        Fail("no enclosure found");
        return kExitNoEnclosure | log_bits;
    }
    int bits = log_bits;
    const auto& list = engine.selection().published;
    for (std::size_t position = 0; position < list.count; ++position) {
        const auto drive =
            static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask);
        const auto& reads = engine.records().runtime[position].reads;
        const auto disk = disks->inventory().PhysicalDisk(drive);
        ReportFailedReads(fmt::format("Device{} ({})", position + 1,
                                      disk ? disk->path : fmt::format("physical drive {}", drive)),
                          reads, "its state is not known");
        bits |= ArrayStateBits(engine.records().status[drive], reads);
    }
    return bits;
}

}  // namespace raid::cli
