/*
 * Fans monitor notifications out to every configured channel, and runs the --test-alert check over
 * them. Configure must run before notifications flow. The program channel reads the SMART records
 * through a lambda, so a pointer given later through set_smart still reaches it.
 */
#include "cli/notification_channels.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/monitor_command.hpp"
#include "cli/program_lookup.hpp"
#include "cli/program_notifier.hpp"

namespace raid::cli {

bool NotificationChannels::Configure(const MonitorOptions& options) {
    if (!options.exec_program.empty()) {
        // The program is looked up once, at setup, so a bad --exec fails the command before
        // monitoring starts rather than at the first event.
        const ProgramLookup found = FindProgram(options.exec_program);
        if (found.path.empty()) {
            Fail(fmt::format("--exec: cannot run {}: {}", options.exec_program, found.problem));
            return false;
        }
        // The lambda reads smart_ each time it is called, not when it is created.
        channels_.push_back(std::make_unique<ProgramNotifier>(options.exec_program, found.path,
                                                              [this] { return smart_; }));
    }
    return true;
}

void NotificationChannels::ComposeNotification(events::MailEventKind kind, std::size_t position,
                                               int drive) {
    for (const auto& channel : channels_) {
        channel->ComposeNotification(kind, position, drive);
    }
}

void NotificationChannels::Stop() {
    for (const auto& channel : channels_) {
        channel->Stop();
    }
}

int SendTestAlerts(const NotificationChannels& channels, const std::function<bool()>& cancelled) {
    if (channels.list().empty()) {
        Fail("--test-alert: no notification channel is configured; give --exec PROGRAM");
        return kExitBadInput;
    }
    // A failed channel does not end the loop: every channel is tried, and any single failure makes
    // the result kExitAlertFailed.
    int result = kExitOk;
    for (const auto& channel : channels.list()) {
        const AlertOutcome outcome = channel->SendTest(cancelled);
        if (outcome.sent) {
            fmt::print("{}: test notification sent\n", channel->Describe());
        } else {
            fmt::print("{}: FAILED: {}\n", channel->Describe(), outcome.problem);
            result = kExitAlertFailed;
        }
        // Each report line is flushed as soon as it is printed, so it appears while the next,
        // possibly slow, channel is still being waited on.
        std::fflush(stdout);
    }
    return result;
}

}  // namespace raid::cli
