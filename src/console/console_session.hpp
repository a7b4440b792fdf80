#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/disk_system.hpp"
#include "events/day_log_store.hpp"
#include "events/event_engine.hpp"
#include "events/notifier.hpp"
#include "mail/mail_dispatch.hpp"
#include "mail/mail_notifier.hpp"
#include "mail/pending_notification.hpp"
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
    std::string log_folder;      // where the day logs go; empty: as ChooseLogFolder says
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
    // Told of mail that could not be sent (one line each, with its next try) and of mail
    // settings that cannot be used.
    std::function<void(std::string)> report_mail_problem;
    // Where the mail dispatcher shows its message boxes and status panels; nullptr: `messages`.
    platform::UserMessages* mail_messages = nullptr;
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

    // Hands each notification to the program's notifier and, when mail is on, to mail.
    class Notifications final : public events::Notifier {
      public:
        explicit Notifications(events::Notifier& program) : program_(program) {}
        void set_mail(events::Notifier* mail) { mail_ = mail; }
        void ComposeNotification(events::MailEventKind kind, std::size_t position,
                                 int drive) override;

      private:
        events::Notifier& program_;
        events::Notifier* mail_ = nullptr;
    };

    // Notification mail: the settings store, the notification waiting to be sent, the
    // dispatcher the mail worker runs and the notifier that composes for it.
    struct Mail {
        std::unique_ptr<platform::SettingsStore> store;
        mail::PendingNotification pending;
        std::unique_ptr<mail::MailDispatch> dispatch;
        std::unique_ptr<mail::MailNotifier> notifier;
        int retry_timer = -1;  // tries failed notifications again once their time has come
    };
    // Sets up mail for the engine; says why on `report_mail_problem` when it cannot.
    void OpenMail(const SessionMailOptions& options, const SessionOutside& outside);

    std::string log_folder_;
    monitor::EngineHost* host_ = nullptr;
    std::unique_ptr<events::Notifier> notifier_;
    std::unique_ptr<Notifications> notifications_;
    std::unique_ptr<Mail> mail_;  // outlives the engine, whose mail worker uses it
    std::unique_ptr<events::DayLogFiles> store_;
    std::unique_ptr<monitor::MonitorEngine> engine_;
    bool started_ = false;
};

}  // namespace raid::console
