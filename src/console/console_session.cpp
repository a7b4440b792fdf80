#include "console/console_session.hpp"

#include "console/log_folder.hpp"
#include "console/mail_connection_factory.hpp"
#include "console/open_settings_store.hpp"
#include "console/settings_folder.hpp"
#include "pages/product_texts.hpp"

namespace raid::console {

namespace {
// How often failed notifications are looked at for another try.
constexpr std::uint32_t kMailRetryCheckMs = 1000;
}  // namespace

std::unique_ptr<ConsoleSession> ConsoleSession::Open(const SessionOptions& options,
                                                     const SessionOutside& outside,
                                                     std::unique_ptr<events::Notifier> notifier,
                                                     std::string& error) {
    std::unique_ptr<ConsoleSession> s(new ConsoleSession());
    s->log_folder_ = ChooseLogFolder(options.log_folder, options.program_folder);
    if (!CreateLogFolder(s->log_folder_, error)) {
        return nullptr;
    }
    s->host_ = &outside.host;
    s->notifier_ = notifier ? std::move(notifier) : std::make_unique<events::NoNotifier>();
    s->notifications_ = std::make_unique<Notifications>(*s->notifier_);
    s->store_ = std::make_unique<events::DayLogFiles>(s->log_folder_);
    s->engine_ = std::make_unique<monitor::MonitorEngine>(monitor::MonitorEngine::Outside{
        outside.disks.backend(),
        outside.disks.inventory(),
        outside.host,
        outside.messages,
        *s->notifications_,
        {*s->store_, outside.wall_clock, std::string(pages::kProgramTitle),
         outside.report_log_problem}});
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
        report("no mail is sent: no settings folder (no home folder); give one with --config DIR");
        return;
    }
    auto m = std::make_unique<Mail>();
    m->store = OpenSettingsStore(folder);
    monitor::MonitorEngine& engine = *engine_;
    m->dispatch = std::make_unique<mail::MailDispatch>(mail::MailDispatchParts{
        *m->store, m->pending, options.system_info, std::string(pages::kProgramTitle),
        [] { return MakeMailConnection(); }, outside.host.clock(), outside.wall_clock,
        outside.mail_messages != nullptr ? *outside.mail_messages : outside.messages, report,
        // A window host draws its windows while the exchange waits; the others do nothing.
        [&host = outside.host] { host.pump().ProcessPending(); }});
    mail::MailDispatch& dispatch = *m->dispatch;
    const mail::StoreOutcome prepared =
        mail::PrepareSettingsStore(dispatch.state(), *m->store, DefaultMailFolder(folder));
    if (!prepared.ok) {
        report("no mail is sent: " + prepared.error);
    }
    if (prepared.reload_wanted) {
        engine.RequestMail(mail::kReloadSettings);
    }
    m->notifier = std::make_unique<mail::MailNotifier>(
        mail::MailNotifier::Sources{
            engine.state().selection().published, engine.state().records(),
            [&dispatch] {
                return dispatch.state().settings_loaded ? dispatch.state().email_send : 0U;
            },
            [&engine] { engine.RequestMail(mail::kSendPending); }, &engine.state().Smart()},
        m->pending);
    notifications_->set_mail(m->notifier.get());
    engine.set_mail_dispatch([&dispatch](std::uint8_t request) { dispatch.DispatchMail(request); });
    m->retry_timer = outside.host.AddTimer(kMailRetryCheckMs, [&dispatch] { dispatch.Tick(); });
    mail_ = std::move(m);
}

void ConsoleSession::Notifications::ComposeNotification(events::MailEventKind kind,
                                                        std::size_t position, int drive) {
    program_.ComposeNotification(kind, position, drive);
    if (mail_ != nullptr) {
        mail_->ComposeNotification(kind, position, drive);
    }
}

ConsoleSession::~ConsoleSession() {
    Stop();
}

void ConsoleSession::Start() {
    if (!started_) {
        started_ = true;
        engine_->Start();
        if (mail_) {
            host_->EnableTimer(mail_->retry_timer, true);
        }
    }
}

void ConsoleSession::Stop() {
    if (started_) {
        started_ = false;
        if (mail_) {
            host_->EnableTimer(mail_->retry_timer, false);
        }
        engine_->Stop();
    }
}

}  // namespace raid::console
