#include "console/console_session.hpp"

#include "console/log_folder.hpp"
#include "pages/product_texts.hpp"

namespace raid::console {

std::unique_ptr<ConsoleSession> ConsoleSession::Open(const SessionOptions& options,
                                                     const SessionOutside& outside,
                                                     std::unique_ptr<events::Notifier> notifier,
                                                     std::string& error) {
    std::unique_ptr<ConsoleSession> s(new ConsoleSession());
    s->log_folder_ = ChooseLogFolder(options.log_folder, options.program_folder);
    if (!CreateLogFolder(s->log_folder_, error)) {
        return nullptr;
    }
    s->notifier_ = notifier ? std::move(notifier) : std::make_unique<events::NoNotifier>();
    s->store_ = std::make_unique<events::DayLogFiles>(s->log_folder_);
    s->engine_ = std::make_unique<monitor::MonitorEngine>(monitor::MonitorEngine::Outside{
        outside.disks.backend(),
        outside.disks.inventory(),
        outside.host,
        outside.messages,
        *s->notifier_,
        {*s->store_, outside.wall_clock, std::string(pages::kProgramTitle),
         outside.report_log_problem}});
    s->engine_->set_probe_all(options.probe_all);
    return s;
}

ConsoleSession::~ConsoleSession() {
    Stop();
}

void ConsoleSession::Start() {
    if (!started_) {
        started_ = true;
        engine_->Start();
    }
}

void ConsoleSession::Stop() {
    if (started_) {
        started_ = false;
        engine_->Stop();
    }
}

}  // namespace raid::console
