/*
 * Parses the console's command line and builds a Console around a disk system and a console
 * session. Open first opens the real or simulated disks, then the session, and returns nullptr at
 * the first failure, leaving error for the caller. The session reaches back into the console
 * through callbacks that hold a raw console pointer. Start and Stop hand over to the session, and
 * the destructor stops it.
 */
#include "ui/console.hpp"

#include <QCoreApplication>

#include <cstdio>

#include "console/host_information.hpp"

namespace raid::ui {

QString ConsoleUsage() {
    return QStringLiteral(
        "Usage: raid-console [--sim [FILE]...] [--speed N] [--log-dir DIR] [--probe-all]\n"
        "                    [--config DIR] [--no-mail] [--debug]\n"
        "  --sim [FILE]...  run on the simulated enclosure (built-in, or one enclosure per\n"
        "                   scenario file)\n"
        "  --speed N        play the scenario's timeline N times faster\n"
        "  --log-dir DIR    where the day logs go\n"
        "  --probe-all      probe every disk, also those not attached through USB\n"
        "  --config DIR     the settings folder (mail); default: /etc/raid-console for root,\n"
        "                   else $XDG_CONFIG_HOME/raid-console or ~/.config/raid-console\n"
        "  --no-mail        send no notification mail\n"
        "  --debug          show the status refresh's diagnostic traces in the status bar\n"
        "  --screenshots DIR  save a picture of every page, then quit\n"
        "  --report-startup print the time to the first status shown\n"
        "  --help           print this help\n"
        "  --version        print the version\n");
}

// Index 0 is skipped as the program name. The first bad argument ends parsing with false and a
// message in error.
bool ParseConsoleOptions(const QStringList& arguments, ConsoleOptions& options, QString& error) {
    // Takes the next argument as the value and advances i past it. A following argument that
    // starts with "--" counts as a missing value, so "--log-dir --debug" is an error and no value
    // can itself begin with "--".
    const auto value_of = [&](qsizetype& i, const QString& name, QString& value) {
        if (i + 1 >= arguments.size() || arguments[i + 1].startsWith("--")) {
            error = QStringLiteral("%1 needs a value").arg(name);
            return false;
        }
        value = arguments[++i];
        return true;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString value;
        if (argument == "--sim") {
            options.simulated = true;
            // --sim takes every following argument up to the next "--" option as a scenario file.
            // With none, the list is left as it was.
            while (i + 1 < arguments.size() && !arguments[i + 1].startsWith("--")) {
                options.scenario_files.push_back(arguments[++i].toStdString());
            }
        } else if (argument == "--speed") {
            if (!value_of(i, argument, value)) {
                return false;
            }
            bool ok = false;
            const uint speed = value.toUInt(&ok);
            // toUInt fails on a sign or a fraction, so "--speed -3" and "--speed 1.5" are
            // rejected, as is "--speed 0".
            if (!ok || speed == 0 || speed > platform::kMaxTimeScale) {
                error = QStringLiteral("--speed: must be a whole number from 1 to %1")
                            .arg(platform::kMaxTimeScale);
                return false;
            }
            options.speed = speed;
        } else if (argument == "--log-dir") {
            if (!value_of(i, argument, value)) {
                return false;
            }
            options.log_dir = value.toStdString();
        } else if (argument == "--screenshots") {
            if (!value_of(i, argument, value)) {
                return false;
            }
            options.screenshots_dir = value.toStdString();
        } else if (argument == "--config") {
            if (!value_of(i, argument, value)) {
                return false;
            }
            options.config_dir = value.toStdString();
        } else if (argument == "--no-mail") {
            options.no_mail = true;
        } else if (argument == "--debug") {
            options.debug = true;
        } else if (argument == "--report-startup") {
            options.report_startup = true;
        } else if (argument == "--probe-all") {
            options.probe_all = true;
        } else if (argument == "--help" || argument == "-h") {
            // Returning at once leaves the remaining arguments unchecked: "--help --bogus"
            // succeeds.
            options.show_help = true;
            return true;
        } else if (argument == "--version") {
            options.show_version = true;
            return true;
        } else {
            error = QStringLiteral("unknown argument %1").arg(argument);
            return false;
        }
    }
    return true;
}

std::unique_ptr<Console> Console::Open(const ConsoleOptions& options, std::string& error,
                                       std::unique_ptr<platform::WallClock> wall_clock) {
    std::unique_ptr<Console> c(new Console());
    // Without an injected wall clock, the system's wall clock is used.
    c->wall_clock_ =
        wall_clock ? std::move(wall_clock) : std::make_unique<platform::SystemWallClock>();
    console::DiskSystemOptions disks;
    disks.simulated = options.simulated;
    disks.scenario_files = options.scenario_files;
    disks.speed = options.speed;
    c->disks_ = console::OpenDiskSystem(disks, c->timeline_base_, error);
    // A null disk system ends Open here, so no session is ever opened without disks.
    if (!c->disks_) {
        return nullptr;
    }
    c->disks_->changes();  // watched from the start, before the first discovery
    c->show_traces_ = options.debug;

    console::SessionOptions session;
    session.log_folder = options.log_dir;
    // Without a Qt application object, program_folder keeps its default.
    if (QCoreApplication::instance() != nullptr) {
        session.program_folder = QCoreApplication::applicationDirPath().toStdString();
    }
    session.probe_all = options.probe_all;
    c->system_info_ = console::HostInformation();
    session.mail.enabled = !options.no_mail;
    session.mail.settings_folder = options.config_dir;
    session.mail.system_info = c->system_info_;
    // The callbacks capture this raw pointer because c is moved out on return. They use the
    // console's messages_, so they depend on the console outliving the session it owns.
    Console* owner = c.get();
    std::vector<std::unique_ptr<events::AlertChannel>> channels;
    auto alerts = std::make_unique<DesktopChannel>();
    // alerts_ keeps a non-owning pointer; ownership of the channel passes to the session through
    // channels.
    c->alerts_ = alerts.get();
    channels.push_back(std::move(alerts));
    c->session_ = console::ConsoleSession::Open(
        session,
        {*c->disks_, c->host_, c->messages_, *c->wall_clock_,
         [owner](const std::string& problem) {
             // Session errors are shown as a message with the error icon.
             owner->messages_.ShowMessage(problem, "Error", platform::MessageIcon::kError);
         },
         // A mail settings problem, and every alert that fails, goes to the error panel and
         // stderr.
         [owner](const std::string& problem) {
             owner->messages_.SetStatusPanel(platform::kErrorPanel, problem);
             std::fprintf(stderr, "raid-console: %s\n", problem.c_str());
         },
         [owner](const events::AlertReport& report) {
             // A failed alert report becomes one line, written to stderr and then to the error
             // panel.
             const std::string line = events::ReportLine(report);
             std::fprintf(stderr, "raid-console: %s\n", line.c_str());
             owner->messages_.SetStatusPanel(platform::kErrorPanel, line);
         }},
        std::move(channels), error);
    if (!c->session_) {
        return nullptr;
    }
    // The announced machine log folder is kept only when it is not the folder the session already
    // logs to.
    if (auto machine = console::AnnouncedLogFolder(options.machine_log_announcement);
        machine && !console::SameFolder(*machine, c->session_->log_folder())) {
        c->machine_log_ = std::move(machine);
    }
    return c;
}

Console::~Console() {
    Stop();
}

void Console::Start() {
    session_->Start();
}

void Console::Stop() {
    // session_ is null when Open failed at the session step, and the destructor still runs Stop
    // then.
    if (session_) {
        session_->Stop();
    }
}

}  // namespace raid::ui
