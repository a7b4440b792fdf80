/*
 * Turns monitor alerts into command-line output: JSON objects on stdout, report lines on stderr,
 * and one-off test alerts sent through every configured channel. AlertObject maps an alert and its
 * facts to a JSON object, which JsonAlertChannel prints. SendTestAlerts gathers the --exec channel
 * through AddOptionChannels and adds the mail channel only when it opens and is configured. It
 * then hands all channels to a dispatcher and prints one line per test outcome. JSON and report
 * printing take the caller's stdout mutex, so each printed object or line is written whole before
 * another holder of that mutex prints.
 */
#include "cli/alert_channels.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/json_output.hpp"
#include "cli/monitor_command.hpp"
#include "cli/program_channel.hpp"
#include "cli/program_lookup.hpp"
#include "console/console_session.hpp"
#include "console/host_information.hpp"
#include "model/ata_text.hpp"
#include "platform/wall_clock.hpp"

namespace raid::cli {

namespace {

using nlohmann::json;

// Alert texts are held as Latin-1; they are converted so that every string in the JSON is UTF-8.
json Utf8(const std::string& latin1) {
    return model::Latin1ToUtf8(latin1);
}

// A fact that is left out of the object when the alert does not have it.
json Optional(const std::string& text) {
    // An empty text becomes JSON null; any other text is converted to UTF-8.
    return text.empty() ? json(nullptr) : Utf8(text);
}

json AlertObject(const events::Alert& alert) {
    const events::AlertFacts& facts = alert.facts;
    // Numbers are shown from 1: position 0 prints as "device": 1. A drive below 0 means the alert
    // has no drive, and it prints as null. The kind appears both as its number and as its name.
    return json{
        {"sequence", alert.sequence},
        {"kind", static_cast<int>(facts.kind)},
        {"name", events::AlertKindName(facts.kind)},
        {"cause", events::AlertCauseWord(facts.cause)},
        {"device", facts.position + 1},
        {"drive", facts.drive >= 0 ? json(facts.drive + 1) : json(nullptr)},
        {"disk", Optional(alert.disk)},
        {"enclosure", Optional(alert.enclosure)},
        {"serial", Optional(facts.serial)},
        {"old_state", Optional(facts.old_state)},
        {"new_state", Optional(facts.new_state)},
        {"health", Optional(alert.health)},
        {"verdict", Optional(alert.verdict)},
        {"action", Optional(alert.action)},
        {"since", Optional(facts.since)},
        {"line", Optional(facts.line)},
    };
}

}  // namespace

bool AddOptionChannels(const MonitorOptions& options,
                       std::vector<std::unique_ptr<events::AlertChannel>>& channels) {
    if (!options.exec_program.empty()) {
        // The program is looked up once, before any channel is added; an empty path means the
        // lookup failed, and `problem` gives the cause for the error line.
        const ProgramLookup found = FindProgram(options.exec_program);
        if (found.path.empty()) {
            Fail(fmt::format("--exec: cannot run {}: {}", options.exec_program, found.problem));
            return false;
        }
        // The channel is given both the name as written on the command line and the path that was
        // found.
        channels.push_back(std::make_unique<ProgramChannel>(options.exec_program, found.path));
    }
    return true;
}

events::DeliveryOutcome JsonAlertChannel::Deliver(events::Delivery& delivery,
                                                  const std::atomic<bool>&) {
    // The lock covers both the print and the flush. The outcome is always the default one, because
    // writing to stdout is not checked here.
    const std::lock_guard lock(output_);
    fmt::print("{}\n", DumpJson(json{{"event", AlertObject(delivery.alert)}}));
    std::fflush(stdout);
    return {};
}

void PrintAlertReport(const events::AlertReport& report, bool json_output, std::mutex& output) {
    const std::lock_guard lock(output);
    // The stderr line is always printed. The {"alert": ...} copy goes to stdout only with
    // json_output, under the same lock.
    Fail(events::ReportLine(report));
    if (json_output) {
        fmt::print("{}\n", DumpJson(json{{"alert",
                                          {{"channel", report.channel},
                                           {"sequence", report.sequence},
                                           {"alert", Utf8(report.summary)},
                                           {"problem", events::AlertProblemWord(report.problem)},
                                           {"cause", Utf8(report.cause)},
                                           {"line", Utf8(events::ReportLine(report))}}}}));
        std::fflush(stdout);
    }
}

int SendTestAlerts(const MonitorOptions& options, const std::atomic<bool>& cancelled) {
    std::vector<std::unique_ptr<events::AlertChannel>> channels;
    if (!AddOptionChannels(options, channels)) {
        return kExitBadInput;
    }
    const platform::SystemWallClock wall_clock;
    console::SessionMailOptions mail;
    mail.enabled = !options.no_mail;
    mail.settings_folder = options.config_dir;
    bool configured = false;
    std::string why;
    // Host information is gathered only when mail is enabled (no --no-mail).
    if (mail.enabled) {
        mail.system_info = console::HostInformation();
    }
    // A mail channel that opens but reports not configured is dropped, and `why` is not used here.
    // Lines the opening wants to show go to stderr through Fail.
    if (auto channel = console::OpenMailChannel(
            mail, wall_clock, [](const std::string& line) { Fail(line); }, configured, why);
        channel && configured) {
        channels.push_back(std::move(channel));
    }
    if (channels.empty()) {
        Fail(
            "--test-alert: no notification channel is configured; give --exec PROGRAM or set up "
            "mail (raidctl mail set)");
        return kExitBadInput;
    }
    // Only the time source is set: the wall clock's epoch seconds. The other three settings keep
    // their defaults.
    events::AlertDispatcher dispatcher(
        {{}, {}, {}, [&wall_clock] { return platform::EpochSeconds(wall_clock); }});
    for (auto& channel : channels) {
        dispatcher.AddChannel(std::move(channel));
    }
    int result = kExitOk;
    // A failed channel sets kExitAlertFailed, but the channels after it are still reported. A sent
    // alert can still carry a problem, which is then printed to stderr.
    for (const events::TestOutcome& outcome : dispatcher.SendTestAlerts(cancelled)) {
        if (outcome.sent) {
            fmt::print("{}: test notification sent\n", outcome.channel);
            if (!outcome.problem.empty()) {
                Fail(fmt::format("{}: {}", outcome.channel, outcome.problem));  // a refusal
            }
        } else {
            fmt::print("{}: FAILED: {}\n", outcome.channel, outcome.problem);
            result = kExitAlertFailed;
        }
        std::fflush(stdout);
    }
    return result;
}

}  // namespace raid::cli
