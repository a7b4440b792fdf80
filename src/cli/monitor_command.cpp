#include "cli/monitor_command.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/alert_channels.hpp"
#include "cli/console_messages.hpp"
#include "cli/descriptor_watch.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/journal_stream.hpp"
#include "cli/json_output.hpp"
#include "cli/metrics_file.hpp"
#include "cli/nothing_found.hpp"
#include "cli/status_command.hpp"
#include "cli/stop_signals.hpp"
#include "console/console_session.hpp"
#include "console/disk_system.hpp"
#include "console/host_information.hpp"
#include "console/machine_log.hpp"
#include "console/replay_disk_system.hpp"
#include "console/traced_disk_system.hpp"
#include "device/replay_disks.hpp"
#include "device/request_trace.hpp"
#include "events/date_stamp.hpp"
#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "model/ata_text.hpp"
#include "monitor/headless_host.hpp"
#include "monitor/monitor_engine.hpp"
#include "monitor/virtual_time_host.hpp"
#include "platform/wall_clock.hpp"

namespace raid::cli {

namespace {

constexpr std::uint32_t kWatchTimerMs = 500;
constexpr std::uint32_t kDeviceChangeCheckMs = 2000;
// Two refreshes: once a replay has used its whole trace, it runs this much longer in virtual
// time for what the last answers still cause (a request in that time ends it at once); a run
// that has not asked for the trace's next step this long after it was recorded has gone
// another way.
constexpr std::uint32_t kReplayTailMs = 2 * monitor::RequestScheduler::kStatusTimerMs;

// Runs a replay until the monitor quits or the recording ends: when the run asks for more
// than the trace holds, or once the trace is used up and its tail has passed. A run that stops
// asking before the trace ends throws device::ReplayMismatch, as a command that ends short.
void RunReplay(monitor::VirtualTimeHost& host, console::DiskSystem& disks, const bool& quit) {
    try {
        while (!quit) {
            const std::optional<std::uint64_t> next = disks.NextTraceStepMs();
            if (!next) {
                host.RunFor(kReplayTailMs);
                return;
            }
            if (host.clock().NowMs() > *next + kReplayTailMs) {
                disks.EndRun();
            }
            host.RunFor(kWatchTimerMs);
        }
    } catch (const device::ReplayEnded&) {
        // The recording was stopped here.
    }
}

// Runs a live monitor until a stop signal or its --duration, waking only when something is
// due: the signal and device changes that come through a descriptor wake it from a watching
// thread; a source that foresees its changes is asked when the next is due; only a source that
// can do neither is asked every 2 seconds.
void RunUntilStopped(monitor::HeadlessHost& host, const StopSignals& stop,
                     device::DeviceChangeSource& changes, const std::function<void()>& take_changes,
                     double duration_s) {
    const std::uint64_t start_ms = host.clock().NowMs();
    int deadline = -1;
    if (duration_s > 0) {
        const double duration_ms = std::ceil(duration_s * 1000);
        // Beyond a timer's reach, it looks again after its longest interval.
        const auto first = static_cast<std::uint32_t>(
            std::min<double>(duration_ms, std::numeric_limits<std::uint32_t>::max()));
        deadline = host.AddTimer(first, [&host, start_ms, duration_ms] {
            if (static_cast<double>(host.clock().NowMs() - start_ms) >= duration_ms) {
                host.Quit();
            }
        });
        host.EnableTimer(deadline, true);
    }
    const bool watched = changes.FileDescriptor() >= 0;
    const bool foreseen = !watched && changes.ForeseesChanges();
    int check = -1;
    // Asked again once the next change is due; when none is to come, never again.
    const auto next_check = [&host, &changes, &check] {
        if (const auto in_ms = changes.MsToNextChange()) {
            host.RearmTimer(check, static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
                                       *in_ms, 1, std::numeric_limits<std::uint32_t>::max())));
        } else {
            host.EnableTimer(check, false);
        }
    };
    if (!watched) {
        check = host.AddTimer(kDeviceChangeCheckMs, [&take_changes, &next_check, foreseen] {
            take_changes();
            if (foreseen) {
                next_check();
            }
        });
        host.EnableTimer(check, true);
        if (foreseen) {
            next_check();
        }
    }
    const auto on_owner = [&host](const std::function<void()>& call) {
        bool ran = false;
        host.RunOnOwner([&] {
            call();
            ran = true;
        });
        return ran;  // false once the owner has stopped serving calls
    };
    const DescriptorWatch watch({{stop.Descriptor(),
                                  [&host] {
                                      host.Quit();
                                      return false;  // one signal ends the run
                                  }},
                                 {watched ? changes.FileDescriptor() : -1,
                                  [&on_owner, &take_changes] { return on_owner(take_changes); }}});
    host.Run();
    // Their ticks use what ends here.
    for (const int timer : {deadline, check}) {
        if (timer >= 0) {
            host.EnableTimer(timer, false);
        }
    }
}

// What the monitor shows of the engine: each new line of the day log after every run of the
// event engine, the progress marks of the refresh on stderr when asked for, and why a discovery
// found nothing.
class MonitorView final : public monitor::QuietEngineView {
  public:
    MonitorView(bool json, bool verbose, std::mutex& output)
        : json_(json),
          verbose_(verbose),
          journal_(WritesToJournal(STDOUT_FILENO)),
          output_(output) {}
    void set_engine(const monitor::MonitorEngine* engine) { engine_ = engine; }

    void EventsWritten(std::uint8_t) override {
        const auto& lines = engine_->events().LogLines();
        std::unique_lock lock(output_);
        if (lines.size() < printed_) {
            printed_ = 0;  // a new day's log
        }
        for (; printed_ < lines.size(); ++printed_) {
            // Under systemd each line goes to the journal with its priority.
            const std::string prefix =
                JournalPrefix(journal_, engine_->events().LinePriority(printed_));
            if (json_) {
                // The lines carry enclosure texts, Latin-1 bytes; JSON is UTF-8.
                const std::string line = model::Latin1ToUtf8(lines[printed_]);
                fmt::print("{}{}\n", prefix, DumpJson(nlohmann::json{{"line", line}}));
            } else {
                fmt::print("{}{}\n", prefix, lines[printed_]);
            }
        }
        std::fflush(stdout);
        lock.unlock();
        ++runs_;
        if (after_events_) {
            after_events_();
        }
    }
    // Run after the lines of every refresh are printed.
    void set_after_events(std::function<void()> after) { after_events_ = std::move(after); }
    std::size_t runs() const { return runs_; }
    // Lines already in today's file at start are not news.
    void SkipExisting(std::size_t lines) { printed_ = lines; }

    void SetDetectingText(std::string_view) override {
        // Only the end of a discovery that found nothing sets the text in this state.
        if (engine_ != nullptr && engine_->NothingPublished()) {
            PrintWhyNothingFound(engine_->published_disks());
        }
    }
    // The monitor reads SMART on the minute, and shows no countdown to it.
    bool HasSmartPage() const override { return false; }
    void SetStatusPanel(int panel, std::string_view text) override {
        if (verbose_) {
            fmt::print(stderr, "[{}] {}\n", panel, text);
        }
    }

  private:
    bool json_;
    bool verbose_;
    bool journal_;        // stdout goes to the systemd journal
    std::mutex& output_;  // stdout, which the alerts' JSON objects share
    std::function<void()> after_events_;
    const monitor::MonitorEngine* engine_ = nullptr;
    std::size_t printed_ = 0;
    std::size_t runs_ = 0;
};

// The mail dispatcher's message boxes and status panels, which the monitor does not show: its
// report line says it all.
class QuietMailMessages final : public platform::UserMessages {
  public:
    void ShowMessage(std::string_view, std::string_view, platform::MessageIcon) override {}
    void SetStatusPanel(int, std::string_view) override {}
};

}  // namespace

int RunMonitor(const MonitorOptions& options) {
    // SIGINT and SIGTERM end the monitor: its own timer notices them.
    const StopSignals stop;
    if (options.test_alert) {
        return SendTestAlerts(options, stop.requested());
    }
    std::mutex output;  // stdout: the day log's lines and the alerts' objects
    std::vector<std::unique_ptr<events::AlertChannel>> channels;
    if (!AddOptionChannels(options, channels)) {
        return kExitBadInput;
    }
    if (options.json) {
        channels.push_back(std::make_unique<JsonAlertChannel>(output));
    }

    // Live, the monitor runs on its own threads in real time; a replay runs on this thread in
    // the virtual time of its trace, which its disks move on.
    const bool replay = !options.replay_file.empty();
    std::optional<monitor::HeadlessHost> live;
    std::optional<monitor::VirtualTimeHost> replayed;
    monitor::EngineHost& host =
        replay ? static_cast<monitor::EngineHost&>(replayed.emplace()) : live.emplace();
    std::string problem;
    std::unique_ptr<console::DiskSystem> opened;
    if (replay) {
        opened =
            console::OpenReplayDiskSystem(options.replay_file, replayed->virtual_clock(), problem);
    } else {
        console::DiskSystemOptions disk_options;
        disk_options.simulated = options.simulated;
        disk_options.scenario_files = options.scenario_files;
        disk_options.speed = options.speed;
        opened = console::OpenDiskSystem(disk_options, host.clock(), problem);
    }
    if (!opened) {
        Fail(problem);
        return kExitBadInput;
    }
    std::unique_ptr<device::RequestTrace> trace;
    std::unique_ptr<console::TracedDiskSystem> traced;
    if (!options.trace_file.empty()) {
        trace = device::RequestTrace::OpenFile(options.trace_file, problem);
        if (!trace) {
            Fail(problem);
            return kExitBadInput;
        }
        traced = std::make_unique<console::TracedDiskSystem>(*opened, *trace, host.clock());
    }
    console::DiskSystem* const disks = traced ? traced.get() : opened.get();
    // Watched from the start, before the first discovery.
    device::DeviceChangeSource& changes = disks->changes();

    ConsoleMessages messages;
    MonitorView view(options.json, options.verbose, output);
    platform::SystemWallClock wall_clock;
    console::SessionOptions session_options;
    session_options.log_folder = options.log_dir;
    session_options.state_folder = options.state_dir;
    session_options.remind_seconds = options.remind_seconds;
    session_options.probe_all = options.probe_all;
    session_options.mail.enabled = !options.no_mail;
    session_options.mail.settings_folder = options.config_dir;
    if (session_options.mail.enabled) {
        session_options.mail.system_info = console::HostInformation();
    }
    // Each alert that fails is one line on stderr (and an object in --json); the mail
    // dispatcher's boxes and panels would only repeat a settings problem.
    QuietMailMessages mail_messages;
    const auto report_alert = [json = options.json, &output](const events::AlertReport& report) {
        PrintAlertReport(report, json, output);
    };
    const auto session = console::ConsoleSession::Open(
        session_options,
        {*disks, host, messages, wall_clock, [](const std::string& why) { Fail(why); },
         [](const std::string& why) { Fail(why); }, report_alert, &mail_messages},
        std::move(channels), problem);
    if (!session) {
        Fail(problem);
        return kExitBadInput;
    }
    const std::string& log_dir = session->log_folder();
    // The service names its log folder, so that the consoles users start show the machine's log.
    console::LogAnnouncement announcement;
    if (!options.announce_log.empty()) {
        std::string error;
        if (!announcement.Announce(options.announce_log, log_dir, error)) {
            Fail(error + "; consoles will show their own logs");
        }
    }
    if (!options.once && isatty(STDOUT_FILENO) != 0) {
        // Someone watches: where the log is and how to stop, on stderr to keep stdout the log's.
        fmt::print(stderr, "Watching; the day log is in {}; press Ctrl+C to stop.\n", log_dir);
        const auto machine = console::AnnouncedLogFolder();
        if (options.announce_log.empty() && machine && !console::SameFolder(*machine, log_dir)) {
            fmt::print(stderr, "The monitor service keeps the machine's log in {}.\n",
                       machine->string());
        }
    }

    monitor::MonitorEngine& engine = session->engine();
    view.set_engine(&engine);
    engine.set_trace(trace.get());
    // The metrics file follows every refresh; a failure to write it is said once per spell.
    std::optional<MetricsFile> metrics;
    bool metrics_failing = false;
    if (!options.metrics_file.empty()) {
        metrics.emplace(options.metrics_file);
        view.set_after_events([&] {
            const double now =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            std::string error;
            const bool written = metrics->Update(CollectMetrics(engine), now, error);
            if (!written && !metrics_failing) {
                Fail(error + "; it is written again after the next refresh");
            }
            metrics_failing = !written;
        });
    }
    engine.set_view(&view);
    const events::EventEngine& events = session->events();
    events::DayLogFiles& store = session->store();
    {
        const std::string today = events::DayLogFileName(wall_clock.Now());
        std::vector<std::string> existing;
        std::string unread;
        if (store.Exists(today) && store.Load(today, existing, unread)) {
            view.SkipExisting(existing.size());
        }
    }

    const std::uint64_t start_ms = host.clock().NowMs();
    // --once ends once the first refresh is logged. When discovery found nothing that refresh
    // logs only the start; should none come, the run ends a refresh period after the finding.
    std::optional<std::uint64_t> nothing_found_ms;
    bool quit = false;
    const auto take_changes = [&] {
        if (changes.TakeChanges()) {
            engine.OnDeviceChange();
        }
    };
    if (options.once || replay) {
        // A short run, or one in the virtual time of its trace: a watch timer looks at
        // everything each tick.
        std::uint64_t last_change_check = start_ms;
        const int watch = host.AddTimer(kWatchTimerMs, [&] {
            const std::uint64_t now = host.clock().NowMs();
            // A replay looks at every tick, to take each recorded change close to its time.
            if (now - last_change_check >= kDeviceChangeCheckMs || changes.FileDescriptor() >= 0 ||
                replay) {
                last_change_check = now;
                take_changes();
            }
            const bool expired = options.duration_s > 0 &&
                                 static_cast<double>(now - start_ms) >= options.duration_s * 1000;
            if (options.once && !nothing_found_ms && engine.NothingPublished()) {
                nothing_found_ms = now;
            }
            const bool no_refresh_came =
                nothing_found_ms &&
                now - *nothing_found_ms >= monitor::RequestScheduler::kStatusTimerMs;
            if (stop.requested().load() || expired || no_refresh_came ||
                (options.once && view.runs() > 0)) {
                quit = true;
                if (live) {
                    live->Quit();
                }
            }
        });
        host.EnableTimer(watch, true);
    }
    session->Start();
    if (live && !options.once) {
        RunUntilStopped(*live, stop, changes, take_changes, options.duration_s);
    } else if (live) {
        live->Run();
    } else {
        RunReplay(*replayed, *disks, quit);
    }
    session->Stop();  // a program still running is ended, so --duration is kept
    if (trace && !trace->Finish()) {
        Fail(trace->failure());
        return kExitBadInput;
    }

    if (!options.once) {
        return kExitOk;
    }
    // One discovery and one refresh are the whole of a recording made with --once.
    disks->EndRun();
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
