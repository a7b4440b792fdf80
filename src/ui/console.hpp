#pragma once

#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console_session.hpp"
#include "console/disk_system.hpp"
#include "console/machine_log.hpp"
#include "device/storage_inventory.hpp"
#include "events/event_engine.hpp"
#include "monitor/monitor_engine.hpp"
#include "platform/clock.hpp"
#include "platform/wall_clock.hpp"
#include "ui/desktop_channel.hpp"
#include "ui/qt_engine_host.hpp"
#include "ui/qt_user_messages.hpp"

namespace raid::ui {

// How the desktop console was started.
struct ConsoleOptions {
    bool simulated = false;                   // --sim: the simulated enclosure
    std::vector<std::string> scenario_files;  // --sim FILE...: its scenario files
    std::string log_dir;                      // --log-dir: where the day logs go
    std::uint32_t speed = 1;                  // --speed: the scenario's timeline runs faster
    std::string screenshots_dir;              // --screenshots: save every page, then quit
    bool report_startup = false;              // --report-startup: time to the first status
    bool probe_all = false;                   // --probe-all: probe disks on every bus
    std::string config_dir;                   // --config: the settings folder
    bool no_mail = false;                     // --no-mail: notifications are not mailed
    bool debug = false;                       // --debug: the refresh's traces in the status bar
    // Where a running monitor service names the machine's log folder.
    std::string machine_log_announcement = console::kMachineLogAnnouncement;
    bool show_help = false;     // --help: print the usage and end
    bool show_version = false;  // --version: print the version and end
};

// Reads the command line (program name first). False and a message on bad input. Reading stops
// at --help or --version. Needs no application object, so no display.
bool ParseConsoleOptions(const QStringList& arguments, ConsoleOptions& options, QString& error);
QString ConsoleUsage();

// Everything the desktop console runs on, apart from its windows: the disks (real or
// simulated), the engine and its host, the event log, the system information.
class Console {
  public:
    // Nullptr and a message naming the file or folder at fault when the console cannot start.
    // The day log is dated by `wall_clock`, the system's local time when none is given.
    static std::unique_ptr<Console> Open(const ConsoleOptions& options, std::string& error,
                                         std::unique_ptr<platform::WallClock> wall_clock = {});
    ~Console();

    // Starts the engine: the first discovery, the timers and the workers.
    void Start();
    // Stops it cleanly: timers off, workers joined. The day log is saved at every change.
    void Stop();

    QtEngineHost& host() { return host_; }
    monitor::MonitorEngine& engine() { return session_->engine(); }
    const events::EventEngine& events() const { return session_->events(); }
    QtUserMessages& messages() { return messages_; }
    // The clock that dates the day logs.
    const platform::WallClock& wall_clock() const { return *wall_clock_; }
    // The machine's log folder, when a monitor service runs and writes it (not this console's).
    const std::optional<std::filesystem::path>& machine_log() const { return machine_log_; }
    // Where the monitor's alerts go as desktop notifications, on the window's thread.
    void set_alert_sink(DesktopChannel::Sink sink) { alerts_->set_sink(std::move(sink)); }
    // The status bar shows the status refresh's diagnostic traces (--debug).
    bool show_traces() const { return show_traces_; }
    device::DeviceChangeSource& changes() { return disks_->changes(); }
    // The disks the console works on: tests look into the simulated enclosure through them.
    device::DiskBackend& disk_backend() { return disks_->backend(); }
    const std::vector<std::string>& system_info() const { return system_info_; }
    const std::string& log_dir() const { return session_->log_folder(); }
    // Writes the first enclosure's SMART blocks into the log folder (the diagnostic dump).
    bool DumpSmartBlocks() { return session_->DumpSmartBlocks(messages_); }
    // The mail dispatcher and the store of its settings; nullptr when mail is off.
    mail::MailDispatch* mail() { return session_->mail(); }
    platform::SettingsStore* mail_store() { return session_->mail_store(); }

  private:
    Console() = default;

    QtEngineHost host_;
    QtUserMessages messages_{host_};
    platform::SystemClock timeline_base_;
    std::unique_ptr<platform::WallClock> wall_clock_;
    std::unique_ptr<console::DiskSystem> disks_;
    std::unique_ptr<console::ConsoleSession> session_;
    std::vector<std::string> system_info_;
    bool show_traces_ = false;
    DesktopChannel* alerts_ = nullptr;  // owned by the session
    std::optional<std::filesystem::path> machine_log_;
};

}  // namespace raid::ui
