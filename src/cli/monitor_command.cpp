#include "cli/monitor_command.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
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
#include "events/date_stamp.hpp"
#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "events/log_directory.hpp"
#include "monitor/ata_text.hpp"
#include "monitor/headless_host.hpp"
#include "monitor/monitor_engine.hpp"
#include "monitor/product_texts.hpp"
#include "platform/linux/sg_disk_backend.hpp"
#include "platform/linux/sysfs_storage_inventory.hpp"
#include "platform/linux/udev_device_changes.hpp"
#include "platform/wall_clock.hpp"
#include "sim/combined_scenario.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_device_changes.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"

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

// The disks the monitor watches, with their inventory and device-change source.
struct Disks {
    std::unique_ptr<platform::Clock> timeline_clock;
    std::unique_ptr<sim::SimulatedDisks> simulated;
    std::unique_ptr<platform::linux_os::SysfsStorageInventory> sysfs;
    std::unique_ptr<device::DiskBackend> backend;
    std::unique_ptr<device::StorageInventory> inventory;
    std::unique_ptr<device::DeviceChangeSource> changes;
    device::DiskBackend* disks = nullptr;
};

}  // namespace

int RunMonitor(const MonitorOptions& options) {
    NotificationChannels notifier;
    if (!notifier.Configure(options)) {
        return kExitBadInput;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    if (options.test_alert) {
        return SendTestAlerts(notifier, [] { return g_stop_signal != 0; });
    }

    monitor::HeadlessHost host;
    Disks d;
    if (options.simulated) {
        sim::Scenario scenario;
        try {
            scenario = options.scenario_files.empty()
                           ? sim::DefaultScenario()
                           : sim::CombineScenarioFiles(options.scenario_files);
        } catch (const sim::ScenarioError& e) {
            Fail(e.what());
            return kExitBadInput;
        }
        d.timeline_clock = std::make_unique<platform::ScaledClock>(host.clock(), options.speed);
        d.simulated = std::make_unique<sim::SimulatedDisks>(scenario, *d.timeline_clock);
        d.inventory = std::make_unique<sim::SimulatedInventory>(*d.simulated);
        d.changes = std::make_unique<sim::SimulatedDeviceChanges>(*d.simulated);
        d.disks = d.simulated.get();
    } else {
        auto sysfs = std::make_unique<platform::linux_os::SysfsStorageInventory>();
        d.backend = std::make_unique<platform::linux_os::SgDiskBackend>(*sysfs);
        d.changes = platform::linux_os::MakeDeviceChangeSource(host.clock());
        d.inventory = std::move(sysfs);
        d.disks = d.backend.get();
    }

    const std::string log_dir =
        options.log_dir.empty() ? events::DefaultLogDirectory() : options.log_dir;
    std::error_code error;
    std::filesystem::create_directories(log_dir, error);
    if (error) {
        Fail(fmt::format("cannot create the log directory {}: {}", log_dir, error.message()));
        return kExitBadInput;
    }
    if (!options.once && isatty(STDOUT_FILENO) != 0) {
        // Someone watches: where the log is and how to stop, on stderr to keep stdout the log's.
        fmt::print(stderr, "Watching; the day log is in {}; press Ctrl+C to stop.\n", log_dir);
    }

    ConsoleMessages messages;
    MonitorView view(options.verbose);
    monitor::MonitorEngine engine({*d.disks, *d.inventory, host, view, messages, notifier});
    engine.set_probe_all(options.probe_all);
    view.set_engine(&engine);
    events::DayLogFiles store(log_dir);
    platform::SystemWallClock wall_clock;
    events::EventEngine events(
        {engine.selection().published, engine.records(),
         [&engine] { return engine.refresh().first_pass.load(); }, engine.change_lines(),
         engine.other_part_lines(), engine.scheduler().flags, notifier, wall_clock, store,
         std::string(monitor::kProgramTitle), [](const std::string& problem) { Fail(problem); }});
    LinePrinter printer(events, options.json);
    {
        const std::string today = events::DayLogFileName(wall_clock.Now());
        std::vector<std::string> existing;
        std::string problem;
        if (store.Exists(today) && store.Load(today, existing, problem)) {
            printer.SkipExisting(existing.size());
        }
    }
    engine.set_event_writer(&printer);

    const std::uint64_t start_ms = host.clock().NowMs();
    bool nothing_found = false;
    std::uint64_t last_change_check = start_ms;
    const int watch = host.AddTimer(kWatchTimerMs, [&] {
        const std::uint64_t now = host.clock().NowMs();
        if (now - last_change_check >= kDeviceChangeCheckMs || d.changes->FileDescriptor() >= 0) {
            last_change_check = now;
            if (d.changes->TakeChanges()) {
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
    engine.Start();
    host.Run();
    engine.Stop();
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
        const auto disk = d.inventory->PhysicalDisk(drive);
        ReportFailedReads(fmt::format("Device{} ({})", position + 1,
                                      disk ? disk->path : fmt::format("physical drive {}", drive)),
                          reads, "its state is not known");
        bits |= ArrayStateBits(engine.records().status[drive], reads);
    }
    return bits;
}

}  // namespace raid::cli
