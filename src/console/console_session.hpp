#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/disk_system.hpp"
#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "events/notifier.hpp"
#include "monitor/engine_host.hpp"
#include "monitor/monitor_engine.hpp"
#include "platform/user_messages.hpp"
#include "platform/wall_clock.hpp"

namespace raid::console {

struct SessionOptions {
    std::string log_folder;      // where the day logs go; empty: as ChooseLogFolder says
    std::string program_folder;  // the program's own folder, when known
    bool probe_all = false;      // probe every disk, also those on a bus no enclosure uses
};

// What a program lends the session; all of it must outlive the session.
struct SessionOutside {
    DiskSystem& disks;
    monitor::EngineHost& host;
    platform::UserMessages& messages;
    const platform::WallClock& wall_clock;  // dates the day log
    // Told, once per spell of failures, of a day log that cannot be read or written.
    std::function<void(std::string)> report_log_problem;
};

// The watching console without its screens: the monitor engine over the disks, its event
// engine writing the day log into the log folder, and the notifier they tell of failures.
// The same for the desktop console and the headless monitor.
class ConsoleSession {
  public:
    // Creates the log folder. Nullptr and "cannot create the log folder DIR: why" when it
    // cannot. No notifier: notifications go nowhere.
    static std::unique_ptr<ConsoleSession> Open(const SessionOptions& options,
                                                const SessionOutside& outside,
                                                std::unique_ptr<events::Notifier> notifier,
                                                std::string& error);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Starts the engine: the first discovery, the timers and the workers.
    void Start();
    // Stops it cleanly: timers off, workers joined. The day log is saved at every change.
    void Stop();

    monitor::MonitorEngine& engine() { return *engine_; }
    const events::EventEngine& events() const { return engine_->events(); }
    events::DayLogFiles& store() { return *store_; }
    events::Notifier& notifier() { return *notifier_; }
    const std::string& log_folder() const { return log_folder_; }

  private:
    ConsoleSession() = default;

    std::string log_folder_;
    std::unique_ptr<events::Notifier> notifier_;
    std::unique_ptr<events::DayLogFiles> store_;
    std::unique_ptr<monitor::MonitorEngine> engine_;
    bool started_ = false;
};

}  // namespace raid::console
