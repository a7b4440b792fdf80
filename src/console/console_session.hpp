#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/disk_system.hpp"
#include "events/alert_channel.hpp"
#include "events/alert_dispatcher.hpp"
#include "events/alert_memory.hpp"
#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "mail/mail_dispatch.hpp"
#include "monitor/engine_host.hpp"
#include "monitor/monitor_engine.hpp"
#include "pages/smart_dump.hpp"
#include "platform/settings_store.hpp"
#include "platform/user_messages.hpp"
#include "platform/wall_clock.hpp"

namespace raid::console {

// Notification mail: off, or on with the settings of a folder.
struct SessionMailOptions {
    bool enabled = false;
    std::string settings_folder;           // --config DIR; empty: as ChooseSettingsFolder says
    std::vector<std::string> system_info;  // the host's system-information block
};

struct SessionOptions {
    std::string log_folder;  // where the day logs go; empty: as ChooseLogFolder says
    // Where the alerts not yet delivered, and the dangers alerted, are kept across restarts;
    // empty: the log folder.
    std::string state_folder;
    // How often a lasting danger (a drive down, a SMART Error) is reminded of; 0: never.
    std::int64_t remind_seconds = events::AlertMemory::kDefaultRemindSeconds;
    std::string program_folder;  // the program's own folder, when known
    bool probe_all = false;      // probe every disk, also those on a bus no enclosure uses
    SessionMailOptions mail;
};

// What a program lends the session; all of it must outlive the session.
struct SessionOutside {
    DiskSystem& disks;
    monitor::EngineHost& host;
    platform::UserMessages& messages;
    const platform::WallClock& wall_clock;  // dates the day log
    // Told, once per spell of failures, of a day log that cannot be read or written.
    std::function<void(std::string)> report_log_problem;
    // Told of mail settings that cannot be used; also from the mail channel's worker.
    std::function<void(std::string)> report_mail_problem;
    // Told of every alert that is dropped, fails or is given up; called from the channels'
    // workers.
    events::AlertDispatcher::Reporter report_alert;
    // Where the mail dispatcher shows its message boxes and status panels; nullptr: `messages`.
    platform::UserMessages* mail_messages = nullptr;
};

// The mail alert channel of the settings in `options`, which follows them as they change;
// `report` is told of settings that cannot be read (from the channel's worker). Nullptr when
// mail is off or there is no settings folder (`why` says so). `configured` tells whether mail
// was set up there.
std::unique_ptr<events::AlertChannel> OpenMailChannel(
    const SessionMailOptions& options, const platform::WallClock& wall_clock,
    std::function<void(const std::string&)> report, bool& configured, std::string& why);

// The watching console without its screens: the monitor engine over the disks, its event
// engine writing the day log into the log folder, and the alert dispatcher that hands what the
// engine raises to every channel. The same for the desktop console and the headless monitor.
class ConsoleSession {
  public:
    // Creates the log folder. Nullptr and "cannot create the log folder DIR: why" when it
    // cannot. The alerts go to `channels` and, when mail is on, to mail.
    static std::unique_ptr<ConsoleSession> Open(
        const SessionOptions& options, const SessionOutside& outside,
        std::vector<std::unique_ptr<events::AlertChannel>> channels, std::string& error);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Starts the alert channels and the engine: the first discovery, the timers and the workers.
    void Start();
    // Stops it cleanly: timers off, workers joined, a delivery in progress abandoned. The day log
    // is saved at every change; alerts not yet mailed stay in the spool.
    void Stop();

    monitor::MonitorEngine& engine() { return *engine_; }
    const events::EventEngine& events() const { return engine_->events(); }
    events::DayLogFiles& store() { return *store_; }
    events::AlertDispatcher& alerts() { return *alerts_; }
    const std::string& log_folder() const { return log_folder_; }
    // Writes the first enclosure's SMART blocks into the log folder as the diagnostic dump
    // files, telling the user how it went; true when both were written.
    bool DumpSmartBlocks(platform::UserMessages& messages) const {
        return pages::DumpSmartBlocks(engine_->Smart(), log_folder_, messages);
    }
    // The mail dispatcher; nullptr when mail is off or its settings folder cannot be found.
    mail::MailDispatch* mail() { return mail_ ? mail_->dispatch.get() : nullptr; }
    // The store the mail settings are saved in; nullptr when mail is off.
    platform::SettingsStore* mail_store() { return mail_ ? mail_->store.get() : nullptr; }

  private:
    ConsoleSession() = default;

    // The mail settings the E-mail page edits and the dispatcher of its test mail.
    struct Mail {
        std::unique_ptr<platform::SettingsStore> store;
        std::unique_ptr<mail::MailDispatch> dispatch;
    };
    // Sets up the E-mail page's mail; says why on `report_mail_problem` when it cannot.
    void OpenMail(const SessionMailOptions& options, const SessionOutside& outside);

    std::string log_folder_;
    monitor::EngineHost* host_ = nullptr;
    std::unique_ptr<events::AlertDispatcher> alerts_;  // outlives the engine, which raises alerts
    std::unique_ptr<events::AlertMemory> memory_;      // outlives the engine, which keeps it
    std::unique_ptr<Mail> mail_;  // outlives the engine, whose mail worker uses it
    std::unique_ptr<events::DayLogFiles> store_;
    std::unique_ptr<monitor::MonitorEngine> engine_;
    bool started_ = false;
};

}  // namespace raid::console
