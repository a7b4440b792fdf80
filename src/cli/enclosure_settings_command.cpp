/*
 * Runs raidctl buzzer and backup-period against one enclosure. Each command first checks its
 * argument before any disk is touched. SettingsRun then discovers and chooses the enclosure,
 * checks its feature bits, sends one settings command and reads the controller information back.
 * SettingsRun holds the session, the chosen enclosure, the schedule facts and a status record that
 * starts as discovery's and is replaced by the read-back. It also builds the JSON document. Choose
 * must succeed before any accessor or SendAndReadBack, and every path ends in Finish.
 */
#include "cli/enclosure_settings_command.hpp"

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "cli/enclosure_choice.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/json_output.hpp"
#include "device/capability_bits.hpp"
#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "model/device_runtime.hpp"
#include "model/enclosure_settings.hpp"
#include "model/status_decoder.hpp"
#include "monitor/settings_executor.hpp"
#include "platform/message_pump.hpp"
#include "platform/wall_clock.hpp"

namespace raid::cli {

namespace {

constexpr unsigned kHoursPerDay = 24;

// "7d", "12h", "1d6h" in hours; nothing for anything else. At most one day part, then at most
// one hour part, each a whole number.
std::optional<unsigned> ParseDuration(std::string_view text) {
    // The day part is searched first, then the hour part, each consuming the text up to its
    // letter. For "1d6h": 'd' at 1 gives 24, leaving "6h"; 'h' at 1 gives 6, leaving "", so 30.
    unsigned hours = 0;
    bool any = false;
    for (const auto& [unit, factor] : {std::pair{'d', kHoursPerDay}, std::pair{'h', 1U}}) {
        const std::size_t at = text.find(unit);
        if (at == std::string_view::npos) {
            continue;
        }
        unsigned number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + at, number);
        // The digits must fill everything before the letter, so "6h1d" fails at 'd' (from_chars
        // stops at 'h'). "d" alone also fails (at == 0). Capping each part at 0xFFFF keeps
        // 65535*24 + 65535 within unsigned.
        if (error != std::errc() || end != text.data() + at || at == 0 || number > 0xFFFF) {
            return std::nullopt;
        }
        hours += number * factor;
        text.remove_prefix(at + 1);
        any = true;
    }
    // Leftover text fails: "12" has no unit at all, and "7d7d" leaves "7d" after the single day
    // part.
    if (!any || !text.empty()) {
        return std::nullopt;
    }
    return hours;
}

// One settings command to one enclosure and the state read back afterwards.
class SettingsRun {
  public:
    // options_ is a reference, so the options must outlive the run; the document starts as an
    // empty object that later steps fill.
    explicit SettingsRun(const EnclosureSettingsOptions& options)
        : options_(options), json_(options.target.json), document_(nlohmann::json::object()) {}

    // The error goes to stderr and into the document. Trace failure ORs kExitBadInput into the
    // status. With --json the document is printed on failure too. Before Choose, session_ is null
    // and no trace is finished.
    int Finish(int exit_code, std::string_view error = {}) {
        if (!error.empty()) {
            Fail(error);
            document_["error"] = error;
        }
        if (session_ && !session_->FinishTrace()) {
            exit_code |= kExitBadInput;
        }
        if (json_) {
            fmt::print("{}\n", DumpJson(document_, 2));
        }
        return exit_code;
    }

    // Discovery and the choice of the enclosure; false with `exit_code` set when there is none.
    bool Choose(int& exit_code, std::string& error) {
        session_ = DiscoverySession::Open(options_.target.session, error);
        if (!session_) {
            exit_code = kExitBadInput;
            return false;
        }
        session_->Discover();
        // Reset first, because ChooseOneEnclosure writes exit_code only when it finds no single
        // enclosure.
        exit_code = kExitOk;
        chosen_ = ChooseOneEnclosure(*session_, options_.target.device, error, exit_code);
        if (!chosen_) {
            return false;
        }
        document_["enclosure"] = chosen_->name;
        runtime_.features = chosen_->facts.capability;
        facts_ = model::ReadScheduleFacts(*chosen_->info, model::ScheduleFacts{});
        // A copy of the discovered status, so record() shows the enclosure's state even when
        // nothing is sent.
        record_ = session_->records().status.at(chosen_->drive);
        return true;
    }

    const ChosenEnclosure& chosen() const { return *chosen_; }
    std::uint8_t features() const { return runtime_.features; }
    const model::ScheduleFacts& facts() const { return facts_; }
    // The period the enclosure had at discovery (0: off).
    std::uint8_t current_period() const {
        const model::InfoRecord& info = *chosen_->info;
        // The period byte counts only when the masked support field says the schedule is
        // supported; otherwise it is treated as 0, off.
        const bool valid = (info[model::info::kScheduleSupport] &
                            model::info::kScheduleSupportMask) == model::info::kScheduleSupported;
        return valid ? info[model::info::kSchedulePeriod] : std::uint8_t{0};
    }
    nlohmann::json& document() { return document_; }

    // Sends `command` and reads the controller information back into the status record; an
    // empty text when both went through, else what failed, with the exit status in `exit_code`.
    std::string SendAndReadBack(const model::SettingsCommand& command, int& exit_code) {
        // The hold is kept for both the command and the read-back; failing to get it is reported
        // as no enclosure.
        const device::DiskHold hold(session_->transport(), device::PhysicalDrive(chosen_->drive));
        if (!hold.ok()) {
            exit_code = kExitNoEnclosure;
            return fmt::format("{}: cannot be used: {}", chosen_->name, hold.error());
        }
        const device::FixedCommandTarget target(device::PhysicalDrive(chosen_->drive));
        device::CommandChannel channel(session_->transport(), session_->clock(), pump_, target);
        const monitor::SettingsSent sent =
            monitor::SendSettingsCommand(channel, session_->clock(), platform::SystemWallClock(),
                                         command, chosen_->position, facts_.hours_per_unit);
        // Recorded before the outcome is known, so the JSON names the sent code even when the
        // controller refused it.
        document_["sent"] = fmt::format("{:02X}", command.code);
        if (!sent.ok()) {
            exit_code = kExitCommandFailed;
            document_["cause"] = sent.cause;
            return fmt::format("{}: the controller did not take the setting: {}", chosen_->name,
                               sent.cause);
        }
        document_["log_line"] = sent.log_line;
        // A pause between the settings command and the information read.
        session_->clock().SleepMs(device::kCommandPauseMs);
        model::Answer answer{};
        const device::CommandResult read = channel.ExecuteCommand(device::kCmdReadInfo, answer);
        if (!device::Succeeded(read)) {
            exit_code = kExitCommandFailed;
            return fmt::format(
                "{}: the setting was sent, but reading it back failed: {}; see raidctl status",
                chosen_->name, channel.DescribeFailure(read));
        }
        // Overwrites runtime_ and record_ with the read-back, so record() and BuzzerMuted() now
        // reflect the controller's answer.
        model::DecodeControllerInfo(answer, runtime_, record_, false);
        exit_code = kExitOk;
        return {};
    }

    bool BuzzerMuted() const {
        // A clear buzzer-enabled bit means muted.
        return (record_[model::status::kControlFlags] & model::status::kBuzzerEnabledBit) == 0;
    }
    const model::StatusSector& record() const { return record_; }

  private:
    const EnclosureSettingsOptions& options_;
    bool json_;
    nlohmann::json document_;
    std::unique_ptr<DiscoverySession> session_;
    std::optional<ChosenEnclosure> chosen_;
    model::DeviceRuntime runtime_;
    model::ScheduleFacts facts_;
    model::StatusSector record_{};
    platform::NoMessagePump pump_;
};

std::string_view BuzzerText(bool muted) {
    return muted ? "muted" : "sounds on alarms (not muted)";
}

}  // namespace

int RunBuzzer(const EnclosureSettingsOptions& options) {
    SettingsRun run(options);
    // Only the exact words are accepted, checked before discovery so a bad argument opens no disk.
    if (options.value != "mute" && options.value != "unmute") {
        return run.Finish(kExitBadInput, fmt::format("\"{}\" is not mute or unmute; see raidctl "
                                                     "buzzer --help",
                                                     options.value));
    }
    const bool mute = options.value == "mute";
    int exit_code = kExitOk;
    std::string error;
    if (!run.Choose(exit_code, error)) {
        return run.Finish(exit_code, error);
    }
    const std::string& name = run.chosen().name;
    // Without the buzzer feature bit nothing is sent and the command-failed bit is returned.
    if ((run.features() & device::kFeatureBuzzer) == 0) {
        return run.Finish(
            kExitCommandFailed,
            fmt::format("{}: its buzzer cannot be controlled; nothing was sent", name));
    }
    error = run.SendAndReadBack(model::BuzzerCommand(mute), exit_code);
    if (!error.empty()) {
        return run.Finish(exit_code, error);
    }
    // The state is printed before the comparison, so a refused setting still shows what the buzzer
    // reads.
    const bool muted = run.BuzzerMuted();
    run.document()["muted"] = muted;
    if (!options.target.json) {
        fmt::print("{}: buzzer {}\n", name, BuzzerText(muted));
    }
    // A successful exchange whose read-back differs from the request still counts as a failed
    // command.
    if (muted != mute) {
        return run.Finish(kExitCommandFailed,
                          fmt::format("{}: the controller answered but its buzzer still reads {}; "
                                      "the setting was not taken",
                                      name, BuzzerText(muted)));
    }
    return run.Finish(kExitOk);
}

int RunBackupPeriod(const EnclosureSettingsOptions& options) {
    SettingsRun run(options);
    // "off" means 0 hours; anything else must parse as a duration, e.g. "7d" is 168.
    const std::optional<unsigned> hours =
        options.value == "off" ? std::optional(0U) : ParseDuration(options.value);
    if (!hours) {
        return run.Finish(kExitBadInput,
                          fmt::format("\"{}\" is not off or a duration such as 7d, 12h or 1d6h; "
                                      "see raidctl backup-period --help",
                                      options.value));
    }
    int exit_code = kExitOk;
    std::string error;
    if (!run.Choose(exit_code, error)) {
        return run.Finish(exit_code, error);
    }
    const std::string& name = run.chosen().name;
    if ((run.features() & device::kFeatureSchedule) == 0) {
        return run.Finish(kExitCommandFailed,
                          fmt::format("{}: it has no schedule backup; nothing was sent", name));
    }
    // Nothing comes back when no preset or user period of that length is offered; the error then
    // lists what is offered.
    const std::optional<model::SettingsCommand> command =
        model::PeriodCommandForHours(*hours, run.features(), run.facts());
    if (!command) {
        return run.Finish(
            kExitBadInput,
            fmt::format("{}: it does not offer a backup period of {}; it offers {}", name,
                        options.value, model::OfferedPeriods(run.features(), run.facts())));
    }
    // Fills the document's schedule fields from `record`. For text output it prints the period and
    // the wait.
    const auto print_schedule = [&](const model::StatusSector& record) {
        run.document()["period"] = record[model::status::kScheduleInfo];
        run.document()["period_text"] = model::BackupPeriodText(record, run.facts().hours_per_unit);
        run.document()["wait_text"] = model::WaitToBackupText(record);
        run.document()["wait_minutes"] = model::WaitMinutes(record);
        if (!options.target.json) {
            std::string period = model::BackupPeriodText(record, run.facts().hours_per_unit);
            // Trailing spaces are cut; a text of only spaces becomes empty, since npos + 1 wraps
            // to 0.
            period.erase(period.find_last_not_of(' ') + 1);
            fmt::print("{}: {}\n{}:{}\n", name, period, name, model::WaitToBackupText(record));
        }
    };
    // When the command matches the period from discovery, nothing is sent, "sent" is null and the
    // discovered schedule is printed.
    if (!model::PeriodRequest(*command, run.current_period())) {
        run.document()["sent"] = nullptr;
        if (!options.target.json) {
            fmt::print("{}: already has this backup period; nothing was sent\n", name);
        }
        print_schedule(run.record());
        return run.Finish(kExitOk);
    }
    error = run.SendAndReadBack(*command, exit_code);
    if (!error.empty()) {
        return run.Finish(exit_code, error);
    }
    print_schedule(run.record());
    const std::uint8_t read_back = run.record()[model::status::kScheduleInfo];
    // The schedule byte read back must equal the command's value, else the setting counts as not
    // taken.
    if (read_back != command->value) {
        return run.Finish(
            kExitCommandFailed,
            fmt::format("{}: the controller answered but still reads back another period; the "
                        "setting was not taken",
                        name));
    }
    return run.Finish(kExitOk);
}

}  // namespace raid::cli
