/*
 * Assembles a console monitoring session. Open creates the log folder and, when one is given, a
 * separate state folder, then an alert dispatcher whose describe step reads the session's engine.
 * The dispatcher gets the given channels plus an optional mail channel. Open then loads the alert
 * memory, creates the daily log store and the monitor engine, which is wired to the dispatcher,
 * store and memory. Finally Open adds a mail dispatch the engine calls on mail requests. Start and
 * Stop are idempotent through started_. The dispatcher starts before the engine and stops after
 * it, so it runs whenever the engine does.
 */
#include "console/console_session.hpp"

#include "console/alert_description.hpp"
#include "console/log_folder.hpp"
#include "console/mail_connection_factory.hpp"
#include "console/open_settings_store.hpp"
#include "console/settings_folder.hpp"
#include "mail/live_mail_settings.hpp"
#include "mail/mail_alert_channel.hpp"
#include "pages/product_texts.hpp"

namespace raid::console {

namespace {
// The dangers alerted, in the state folder.
constexpr const char* kAlertMemoryFile = "alerts.state";
}  // namespace

std::unique_ptr<events::AlertChannel> OpenMailChannel(
    const SessionMailOptions& options, const platform::WallClock& wall_clock,
    std::function<void(const std::string&)> report, bool& configured, std::string& why) {
    // On a nullptr return, why says the reason and configured stays false.
    configured = false;
    if (!options.enabled) {
        why = "mail is off";
        return nullptr;
    }
    const std::string folder =
        ChooseSettingsFolder(options.settings_folder, CurrentSettingsEnvironment());
    if (folder.empty()) {
        why = "no mail is sent: no settings folder (no home folder); give one with --config DIR";
        return nullptr;
    }
    // A store of its own: the channel's worker never shares one with the E-mail page.
    auto live = std::make_shared<mail::LiveMailSettings>(
        mail::LiveMailSettingsParts{OpenSettingsStore(folder), DefaultMailFolder(folder), report});
    // configured comes from a second store opened on the same folder and says whether the store
    // has a key.
    configured = OpenSettingsStore(folder)->KeyExists();
    return std::make_unique<mail::MailAlertChannel>(mail::MailChannelParts{
        [live] { return live->Current(); }, options.system_info, std::string(pages::kProgramTitle),
        [] { return MakeMailConnection(); }, wall_clock});
}

std::unique_ptr<ConsoleSession> ConsoleSession::Open(
    const SessionOptions& options, const SessionOutside& outside,
    std::vector<std::unique_ptr<events::AlertChannel>> channels, std::string& error) {
    std::unique_ptr<ConsoleSession> s(new ConsoleSession());
    s->log_folder_ = ChooseLogFolder(options.log_folder, options.program_folder);
    if (!CreateLogFolder(s->log_folder_, error)) {
        return nullptr;
    }
    const std::string state_folder =
        options.state_folder.empty() ? s->log_folder_ : options.state_folder;
    if (!options.state_folder.empty() && !CreateLogFolder(state_folder, error)) {
        return nullptr;
    }
    s->host_ = &outside.host;
    ConsoleSession& session = *s;
    const platform::WallClock& wall_clock = outside.wall_clock;
    DiskSystem& disks = outside.disks;
    s->alerts_ = std::make_unique<events::AlertDispatcher>(events::AlertDispatcher::Parts{
        [&session, &disks, &wall_clock](events::Alert& alert) {
            DescribeAlert(alert, session.engine().state(), disks.inventory(), wall_clock);
        },
        outside.report_alert, state_folder,
        [&wall_clock] { return platform::EpochSeconds(wall_clock); }});
    for (auto& channel : channels) {
        s->alerts_->AddChannel(std::move(channel));
    }
    bool configured = false;
    std::string why;
    const auto report_mail = [report = outside.report_mail_problem](const std::string& line) {
        if (report) {
            report(line);
        }
    };
    if (auto mail = OpenMailChannel(options.mail, wall_clock, report_mail, configured, why)) {
        s->alerts_->AddChannel(std::move(mail));
    } else if (options.mail.enabled && outside.report_mail_problem) {
        outside.report_mail_problem(why);
    }
    s->memory_ = std::make_unique<events::AlertMemory>(std::filesystem::path(state_folder) /
                                                       kAlertMemoryFile);
    // An alert memory that fails to load is reported, and the session goes on with it.
    if (std::string unread; !s->memory_->Load(unread) && outside.report_log_problem) {
        outside.report_log_problem(unread);
    }
    s->store_ = std::make_unique<events::DayLogFiles>(s->log_folder_);
    s->engine_ = std::make_unique<monitor::MonitorEngine>(monitor::MonitorEngine::Outside{
        outside.disks.backend(),
        outside.disks.inventory(),
        outside.host,
        outside.messages,
        *s->alerts_,
        {*s->store_, outside.wall_clock, std::string(pages::kProgramTitle),
         outside.report_log_problem, s->memory_.get(), options.remind_seconds}});
    s->engine_->set_probe_all(options.probe_all);
    if (options.mail.enabled) {
        s->OpenMail(options.mail, outside);
    }
    return s;
}

void ConsoleSession::OpenMail(const SessionMailOptions& options, const SessionOutside& outside) {
    const auto report = [&outside](const std::string& line) {
        if (outside.report_mail_problem) {
            outside.report_mail_problem(line);
        }
    };
    const std::string folder =
        ChooseSettingsFolder(options.settings_folder, CurrentSettingsEnvironment());
    if (folder.empty()) {
        // OpenMailChannel has already reported this case when mail is on.
        return;  // said when the mail channel was set up
    }
    auto m = std::make_unique<Mail>();
    m->store = OpenSettingsStore(folder);
    monitor::MonitorEngine& engine = *engine_;
    m->dispatch = std::make_unique<mail::MailDispatch>(mail::MailDispatchParts{
        *m->store, options.system_info, std::string(pages::kProgramTitle),
        [] { return MakeMailConnection(); }, outside.host.clock(), outside.wall_clock,
        outside.mail_messages != nullptr ? *outside.mail_messages : outside.messages, report,
        // A window host draws its windows while the exchange waits; the others do nothing.
        [&host = outside.host] { host.pump().ProcessPending(); }});
    mail::MailDispatch& dispatch = *m->dispatch;
    const mail::StoreOutcome prepared =
        mail::PrepareSettingsStore(dispatch.state(), *m->store, DefaultMailFolder(folder));
    // A failed preparation is reported, but the dispatch is still wired into the engine.
    if (!prepared.ok) {
        report("no mail is sent: " + prepared.error);
    }
    if (prepared.reload_wanted) {
        engine.RequestMail(mail::kReloadSettings);
    }
    // The lambda holds the dispatch by reference. It stays valid because the Mail object keeps it
    // on the heap after being moved into mail_.
    engine.set_mail_dispatch([&dispatch](std::uint8_t request) { dispatch.DispatchMail(request); });
    mail_ = std::move(m);
}

ConsoleSession::~ConsoleSession() {
    Stop();
}

void ConsoleSession::Start() {
    if (!started_) {
        started_ = true;
        // The dispatcher is started before the engine can raise alerts into it, and Stop reverses
        // the order.
        alerts_->Start();
        engine_->Start();
    }
}

void ConsoleSession::Stop() {
    if (started_) {
        started_ = false;
        engine_->Stop();
        alerts_->Stop();
    }
}

}  // namespace raid::console
