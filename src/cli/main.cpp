// raidctl: the console's command line.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/enclosure_settings_command.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/firmware_check_command.hpp"
#include "cli/firmware_upgrade_command.hpp"
#include "cli/flash_read_command.hpp"
#include "cli/mail_command.hpp"
#include "cli/monitor_command.hpp"
#include "cli/period_text.hpp"
#include "cli/probe_command.hpp"
#include "cli/smart_command.hpp"
#include "cli/status_command.hpp"
#include "console/unexpected_error.hpp"
#include "device/replay_disks.hpp"
#include "events/log_directory.hpp"
#include "model/device_selection.hpp"
#include "platform/clock.hpp"
#include "sim/scenario.hpp"

namespace {

using raid::cli::Fail;

// The text of the exception being handled, on one line.
using raid::console::CurrentErrorText;

// Installed by main with std::set_terminate, so it runs when std::terminate is called, such as for
// an exception thrown out of a noexcept function or during unwinding, which the catch blocks in
// Run and main cannot reach. It hands the program name and kExitCommandFailed to
// EndOnUnexpectedError; because this function is [[noreturn]], that call must not return.
[[noreturn]] void OnTerminate() {
    raid::console::EndOnUnexpectedError("raidctl", raid::cli::kExitCommandFailed);
}

// Whether `text` is entirely a number of type T, read into `value`.
template <typename T>
bool WholeText(std::string_view text, T& value) {
    // std::from_chars reads no leading whitespace and no '+'. An unsigned T also takes no '-', so
    // "-1" fails for std::uint32_t. A value out of T's range gives result_out_of_range, so
    // "5000000000" fails for std::uint32_t. For double, "1e3" reads as 1000.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Every character must be used. For example, "12x" parses 12 but leaves end on 'x', so it is
    // refused. An empty text is refused outright.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// --duration: a positive, finite number of seconds.
CLI::Validator PositiveSeconds() {
    // CLI11 treats an empty returned string as accepted and any other string as the error to
    // report. The empty second argument leaves the validator without a description in the help
    // text.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            double seconds = 0;
            // from_chars reads "inf" and "nan" for double. isfinite refuses both, and "0" or "-2"
            // fail the seconds > 0 test, while "1.5" passes.
            const bool ok = WholeText(text, seconds) && std::isfinite(seconds) && seconds > 0;
            return ok ? "" : "must be a positive number of seconds";
        },
        "");
}

// A whole number from `min` to `max`.
CLI::Validator WholeNumber(std::uint32_t min, std::uint32_t max) {
    // min and max are captured by value, so the validator stays usable after this call returns.
    // For example, WholeNumber(1, kMaxTimeScale) refuses "0" with "must be a whole number from 1
    // to …", naming the two bounds.
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            std::uint32_t number = 0;
            const bool ok = WholeText(text, number) && number >= min && number <= max;
            return ok ? "" : fmt::format("must be a whole number from {} to {}", min, max);
        },
        "");
}

// --device N|PATH: a number is a physical drive number, anything else a path.
CLI::Validator DriveNumberOrPath() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Only a text made entirely of ASCII digits is read as a drive number. Anything else
            // passes unchecked as a path, including an empty value, since it is not "all digits".
            const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            std::size_t number = 0;
            // A digit string must parse as size_t and stay below kMaxPhysicalDrives. A run of
            // digits too long for size_t fails the parse and is refused rather than taken as a
            // path.
            if (!digits || (WholeText(text, number) && number < raid::device::kMaxPhysicalDrives)) {
                return "";
            }
            // The highest number accepted is kMaxPhysicalDrives - 1, which is why the message
            // subtracts one.
            return fmt::format("must be a physical drive number 0-{} or a device path",
                               raid::device::kMaxPhysicalDrives - 1);
        },
        "");
}

// "flash read" for the command `command` of raidctl.
std::string CommandPath(const CLI::App* command) {
    // The loop walks up through the parents and prepends each name. It stops at the root, whose
    // parent is null, so "raidctl" itself never appears. For "flash read" it gives "read", then
    // "flash read", then stops at the app. The root and nullptr both give "".
    std::string path;
    for (; command != nullptr && command->get_parent() != nullptr;
         command = command->get_parent()) {
        path = path.empty() ? command->get_name() : command->get_name() + " " + path;
    }
    return path;
}

// "raidctl flash --help", where `command` explains itself.
std::string HelpHint(const CLI::App* command) {
    const std::string path = CommandPath(command);
    // For example, the root gives "raidctl --help" and the flash command gives "raidctl flash
    // --help".
    return path.empty() ? "raidctl --help" : "raidctl " + path + " --help";
}

// The command named by the leading words of `words` ("flash", "read"): words are read until an
// option or a command without subcommands. A word that names no command is left in `unknown`,
// with the words before it ("flash frob").
CLI::App* NamedCommand(CLI::App& root, std::span<char* const> words, std::string& unknown) {
    // Run calls this before CLI11 parses, so it must not depend on parse results. It only matches
    // words against the command tree built so far.
    CLI::App* command = &root;
    std::string said;
    for (const char* word : words) {
        const std::string text(word);
        // The filter accepts everything, so this lists all subcommands of the current command.
        auto subcommands = command->get_subcommands([](CLI::App*) { return true; });
        // An option word ends the command words. So does a command without subcommands, whose
        // following words are its own arguments: in "firmware check img.bin", the walk stops at
        // check and img.bin is never looked up.
        if (text.starts_with('-') || subcommands.empty()) {
            break;
        }
        // said gains the word before it is matched, so an unknown word ends up in the reported
        // text, as in "flash frob".
        said += said.empty() ? text : " " + text;
        const auto it = std::find_if(subcommands.begin(), subcommands.end(),
                                     [&text](CLI::App* sub) { return sub->check_name(text); });
        // On a miss, command stays at the last command that matched. The caller's hint then points
        // at that command's help, for example flash for "flash frob".
        if (it == subcommands.end()) {
            unknown = said;
            break;
        }
        command = *it;
    }
    return command;
}

// The help of `command`, as --help prints it.
std::string HelpOf(const CLI::App* command) {
    // The root prints its help with no name. Any other command gets its parents' path as the name
    // prefix, so read's usage line reads "raidctl flash read" and flash's reads "raidctl flash".
    const std::string path = CommandPath(command->get_parent());
    return command->get_parent() == nullptr
               ? command->help()
               : command->help(path.empty() ? "raidctl" : "raidctl " + path);
}

// --replay TRACE: answer from the trace of an earlier run instead of a disk.
CLI::Option* AddReplayOption(CLI::App& command, std::string& trace_file) {
    // The option is returned so each caller can attach its own excludes() rules.
    return command
        .add_option("--replay", trace_file,
                    "answer from TRACE, written by --trace, instead of a disk: the recorded run "
                    "again")
        ->type_name("TRACE");
}

// --sim [FILE] | --device PATH | --replay TRACE, shared by every command that talks to a disk.
void AddDiskOptions(CLI::App& command, raid::cli::DiskSourceOptions& source) {
    // expected(0, 1) lets --sim be given bare or with FILE. A bare --sim can leave scenario_file
    // empty, so the callback below takes simulated from the option's count, not from the string.
    auto* sim = command
                    .add_option("--sim", source.scenario_file,
                                "use the simulated enclosure: the built-in one, or FILE")
                    ->expected(0, 1)
                    ->type_name("[FILE]");
    auto* device =
        command.add_option("--device", source.device_path, "use a real disk, e.g. /dev/sdb");
    // CLI11 makes excludes symmetric. Giving both --sim and --device fails the parse with an
    // ExcludesError, which Run reports as bad input.
    sim->excludes(device);
    auto* replay = AddReplayOption(command, source.replay_file);
    // Together with the line above, at most one of --sim, --device and --replay can be given.
    replay->excludes(sim)->excludes(device);
    // The callback runs after this command has been parsed. It holds source by reference, and
    // source is a local of Run that outlives app.parse. A later callback() on the same command
    // would replace this one.
    command.callback([&source, sim] { source.simulated = sim->count() > 0; });
}

// --sim [FILE]..., --device N|PATH, --json and --trace FILE, for the commands that report on
// every enclosure found.
void AddSessionOptions(CLI::App& command, raid::cli::StatusOptions& options) {
    // With TakeAll, each --sim adds an entry, and a bare --sim adds an empty string. For example,
    // "--sim a.json --sim b.json" collects two files, one enclosure each on successive drive
    // numbers.
    auto* sim = command
                    .add_option("--sim", options.session.scenario_files,
                                "use the simulated enclosure: the built-in one, or one enclosure "
                                "per FILE on the next drive number")
                    ->expected(0, 1)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                    ->type_name("[FILE]");
    // Here --device is a filter checked by DriveNumberOrPath, and it does not exclude --sim or
    // --replay.
    command
        .add_option("--device", options.device,
                    "only the enclosure on this physical drive number or device path")
        ->check(DriveNumberOrPath())
        ->type_name("N|PATH");
    command.add_flag("--json", options.json, "print JSON");
    command.add_flag("--probe-all", options.session.probe_all,
                     "probe every disk, also those not attached through USB");
    // Hidden: the simulated enclosure's waits in virtual time, for timing and fast tests.
    command.add_flag("--no-wait", options.session.no_wait)->group("");
    command.add_option("--trace", options.session.trace_file,
                       "write every disk request to FILE, one JSON line each");
    // Only --sim is excluded, so --device can still narrow a replayed run to one enclosure.
    AddReplayOption(command, options.session.replay_file)->excludes(sim);
    command.callback([&options, sim] {
        options.session.simulated = sim->count() > 0;
        // A bare --sim stands for the built-in scenario.
        std::erase(options.session.scenario_files, std::string());
    });
}

// --config DIR, taken by every mail command and the monitor.
void AddConfigOption(CLI::App& command, std::string& config_dir) {
    // Every mail subcommand binds this option to the same mail.config_dir. Each level of the tree
    // requires exactly one subcommand, so only one of them fills it in a run.
    command
        .add_option("--config", config_dir,
                    "the settings folder (default: /etc/raid-console for root, else "
                    "$XDG_CONFIG_HOME/raid-console or ~/.config/raid-console)")
        ->type_name("DIR");
}

// Builds the command tree over option structs local to this function, bound by reference. It then
// handles "help" and unknown command words itself, parses, and runs the one parsed command,
// turning each failure into an exit status.
int Run(int argc, char** argv) {
    CLI::App app("raidctl: management console for a two-bay USB RAID enclosure", "raidctl");
    app.set_version_flag("--version", std::string("raidctl ") + RAID_VERSION);
    // Exactly one top-level command is required. Without one, parse throws a RequiredError, which
    // is reported below as "no command given".
    app.require_subcommand(1);
    app.footer("raidctl help COMMAND, or raidctl COMMAND --help, explains one command.");

    raid::cli::ProbeOptions probe;
    auto* probe_command =
        app.add_subcommand("probe", "ask one disk whether it is an enclosure and what it says");
    AddDiskOptions(*probe_command, probe.source);
    // Probe adds --trace itself, because AddDiskOptions does not include it.
    probe_command->add_option("--trace", probe.source.trace_file,
                              "write every disk request to FILE, one JSON line each");

    raid::cli::FlashReadOptions flash_read;
    auto* flash_command = app.add_subcommand("flash", "the controller's firmware flash");
    flash_command->require_subcommand(1);
    auto* flash_read_command =
        flash_command->add_subcommand("read", "read the whole flash of one enclosure into a file");
    AddDiskOptions(*flash_read_command, flash_read.source);
    flash_read_command->add_option("--out", flash_read.out_file, "write the flash to FILE")
        ->required();
    flash_read_command->add_option("--trace", flash_read.source.trace_file,
                                   "write every disk request to FILE, one JSON line each");
    // Hidden: the simulated enclosure's waits in virtual time, for timing and fast tests.
    flash_read_command->add_flag("--no-wait", flash_read.no_wait)->group("");

    raid::cli::FirmwareCheckOptions firmware_check;
    raid::cli::FirmwareUpgradeOptions firmware_upgrade;
    auto* firmware_command =
        app.add_subcommand("firmware", "check a firmware file, or write it into an enclosure");
    firmware_command->require_subcommand(1);
    auto* firmware_check_command = firmware_command->add_subcommand(
        "check", "check a firmware image file, against an enclosure when one is named");
    firmware_check_command->add_option("FILE", firmware_check.file, "the image file")->required();
    AddSessionOptions(*firmware_check_command, firmware_check.enclosure);
    auto* firmware_upgrade_command = firmware_command->add_subcommand(
        "upgrade",
        "save the enclosure's firmware, then erase, program and verify the flash with FILE");
    firmware_upgrade_command->add_option("FILE", firmware_upgrade.image_file, "the firmware file")
        ->required();
    AddSessionOptions(*firmware_upgrade_command, firmware_upgrade.target);
    // The default shown in the help is computed from DefaultLogDirectory when the tree is built.
    firmware_upgrade_command->add_option(
        "--backup", firmware_upgrade.backup_file,
        "save the current firmware to FILE (default: firmware-backup/ in " +
            raid::events::DefaultLogDirectory() + ")");
    firmware_upgrade_command->add_flag("--yes", firmware_upgrade.yes,
                                       "do not ask; needed when standard input is not a terminal");

    raid::cli::StatusOptions status;
    auto* status_command =
        app.add_subcommand("status", "the state of every enclosure found, or of one");
    AddSessionOptions(*status_command, status);
    status_command->add_flag(
        "--smart", status.smart,
        "also read each drive's SMART data and thresholds (some 1,400 sector reads per "
        "enclosure) and show its overall SMART verdict; without it the verdict is null");
    status_command->footer(
        "Exit status bits: 1 bad input, 2 no enclosure, 4 a status read failed, 8 a drive "
        "failed, 16 a drive absent or only inserted, 32 a rebuild runs; with --smart also 64 a "
        "drive's SMART verdict is Error, 128 one is Warning.");
    // Scan has its own StatusOptions, so status and scan never share parsed values.
    raid::cli::StatusOptions scan;
    auto* scan_command = app.add_subcommand("scan", "the disks probed and the enclosures found");
    AddSessionOptions(*scan_command, scan);

    raid::cli::EnclosureSettingsOptions buzzer;
    auto* buzzer_command = app.add_subcommand(
        "buzzer", "mute or unmute the buzzer of one enclosure, then read it back");
    // STATE is a required positional argument, read as text here and interpreted by RunBuzzer.
    buzzer_command->add_option("STATE", buzzer.value, "mute or unmute")->required();
    AddSessionOptions(*buzzer_command, buzzer.target);
    raid::cli::EnclosureSettingsOptions backup_period;
    auto* backup_period_command = app.add_subcommand(
        "backup-period",
        "set how often one enclosure copies its first drive to the second, then read it back");
    backup_period_command
        ->add_option("PERIOD", backup_period.value,
                     "off, or a duration such as 7d, 12h or 1d6h: one of the enclosure's "
                     "presets, or a user period when the enclosure takes one")
        ->required();
    AddSessionOptions(*backup_period_command, backup_period.target);
    raid::cli::SmartOptions smart;
    auto* smart_command = app.add_subcommand(
        "smart", "the SMART attributes of the drives of every enclosure found, or of one");
    AddSessionOptions(*smart_command, smart.target);
    smart_command->add_option("--drive", smart.drive, "only this drive: 1 (HDD1) or 2 (HDD2)")
        ->check(CLI::Range(1, 2));
    smart_command->footer(
        "Exit status bits: 1 bad input, 2 no enclosure, 4 a SMART read failed (the drive's "
        "verdict is then unknown), 64 a drive's SMART verdict is Error, 128 a drive's SMART "
        "verdict is Warning.");

    raid::cli::MonitorOptions monitor;
    auto* monitor_command = app.add_subcommand(
        "monitor", "watch the enclosures: refresh every 5 s, log every change, print new lines");
    // Monitor declares --sim itself because MonitorOptions keeps its session fields flat. The
    // callback at the end of this block repeats the count and empty-entry handling of
    // AddSessionOptions.
    auto* monitor_sim = monitor_command
                            ->add_option("--sim", monitor.scenario_files,
                                         "use the simulated enclosure: the built-in one, or one "
                                         "enclosure per FILE on the next drive number")
                            ->expected(0, 1)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                            ->type_name("[FILE]");
    monitor_command->add_option(
        "--log-dir", monitor.log_dir,
        "where the day logs go (default: " + raid::events::DefaultLogDirectory() + ")");
    monitor_command
        ->add_option("--state-dir", monitor.state_dir,
                     "where alerts not yet mailed are kept across restarts (default: the log "
                     "folder)")
        ->type_name("DIR");
    monitor_command
        ->add_option_function<std::string>(
            "--remind",
            [&monitor](const std::string& text) {
                // CLI11 runs the check below before this function, so only text ParsePeriod
                // accepted reaches it. Without --remind, remind_seconds keeps whatever value
                // MonitorOptions starts it with.
                monitor.remind_seconds = raid::cli::ParsePeriod(text).value_or(0);
            },
            "while an array stays degraded or a drive's SMART stays Error, alert again every "
            "PERIOD (such as 24h, 12h, 1d or 30m; off: never; default 24h)")
        ->check(
            [](const std::string& text) {
                // An empty string accepts the text. Otherwise the message quotes the rejected
                // text, for example "\"5x\" is not off or a period such as 24h, 1d or 30m".
                return raid::cli::ParsePeriod(text)
                           ? std::string()
                           : "\"" + text + "\" is not off or a period such as 24h, 1d or 30m";
            },
            "PERIOD")
        ->type_name("PERIOD");
    monitor_command->add_option("--duration", monitor.duration_s, "stop after SECONDS")
        ->check(PositiveSeconds())
        ->type_name("SECONDS");
    monitor_command->add_flag("--once", monitor.once,
                              "one discovery and one refresh, then the status bits of `status`");
    monitor_command
        ->add_option("--speed", monitor.speed, "play the scenario's timeline N times faster")
        ->check(WholeNumber(1, raid::platform::kMaxTimeScale))
        ->type_name("N");
    monitor_command->add_option("--exec", monitor.exec_program,
                                "run PROGRAM once per notification, the event in its environment");
    monitor_command->add_flag("--test-alert", monitor.test_alert,
                              "send a test notification through every channel (--exec, and mail "
                              "for each kind when it is set up) and exit: 0 all sent, 1 none "
                              "configured, 4 one failed");
    monitor_command->add_flag("--json", monitor.json,
                              "one JSON object per log line, alert and failed alert");
    monitor_command->add_flag("--probe-all", monitor.probe_all,
                              "probe every disk, also those not attached through USB");
    monitor_command->add_flag("--verbose", monitor.verbose, "also the refresh's progress marks");
    AddConfigOption(*monitor_command, monitor.config_dir);
    monitor_command->add_flag("--no-mail", monitor.no_mail, "send no notification mail");
    monitor_command
        ->add_option("--metrics", monitor.metrics_file,
                     "after every refresh, write the enclosures' state to FILE in the text "
                     "format of node_exporter's textfile collector (e.g. "
                     "/var/lib/prometheus/node-exporter/raid.prom)")
        ->type_name("FILE");
    monitor_command
        ->add_option("--announce-log", monitor.announce_log,
                     "while running, name the log folder in FILE, so that the consoles users "
                     "start show this log (the service: /run/raid-console/log-folder)")
        ->type_name("FILE");
    monitor_command->add_option("--trace", monitor.trace_file,
                                "write every disk request to FILE, one JSON line each");
    // As in AddSessionOptions, --replay excludes only --sim.
    AddReplayOption(*monitor_command, monitor.replay_file)->excludes(monitor_sim);
    monitor_command->callback([&monitor, monitor_sim] {
        monitor.simulated = monitor_sim->count() > 0;
        std::erase(monitor.scenario_files, std::string());
    });

    // One MailOptions serves every mail subcommand. Each field is filled only by the one
    // subcommand that is parsed, and the others keep their defaults.
    raid::cli::MailOptions mail;
    auto* mail_command = app.add_subcommand("mail", "the settings of notification mail");
    mail_command->require_subcommand(1);
    auto* mail_show_command = mail_command->add_subcommand(
        "show", "the mail settings (never the password: only whether one is set)");
    AddConfigOption(*mail_show_command, mail.config_dir);
    mail_show_command->add_flag("--json", mail.json, "print JSON");
    auto* mail_set_command = mail_command->add_subcommand(
        "set", "change the mail settings given; the others stay as they are");
    AddConfigOption(*mail_set_command, mail.config_dir);
    mail_set_command->add_option("--server", mail.server, "the SMTP server")->type_name("HOST");
    mail_set_command->add_option("--port", mail.port, "its port (empty: 25)")->type_name("N");
    mail_set_command
        ->add_option("--tls", mail.tls,
                     "starttls, tls (from the first byte) or none (default: required when "
                     "authentication is on)")
        ->type_name("MODE");
    mail_set_command->add_option("--from", mail.from, "the sender's address")->type_name("ADDR");
    mail_set_command->add_option("--name", mail.name, "the sender's name")->type_name("TEXT");
    mail_set_command->add_option("--account", mail.account, "the SMTP login account")
        ->type_name("ID");
    mail_set_command->add_flag("--password-stdin", mail.password_stdin,
                               "read the SMTP password (at most 15 characters) from the first "
                               "line of standard input");
    mail_set_command->add_option("--auth", mail.auth, "SMTP login authentication: on or off")
        ->type_name("on|off");
    mail_set_command
        ->add_option("--timeout", mail.timeout, "the time-out in seconds, 0-99 (0: the default)")
        ->type_name("S");
    // expected(1, -1) lets one --suppress take any number of following words, for example
    // "--suppress HddFail FanFail". Mail set has no positional argument that these words could
    // swallow.
    mail_set_command
        ->add_option("--suppress", mail.suppress,
                     "send no mail of these kinds (HddFail DeviceRemoved OverHeat FanFail "
                     "SmartError SmartWarning), or "
                     "none")
        ->type_name("KIND")
        ->expected(1, -1);
    auto* mail_test_command = mail_command->add_subcommand(
        "test", "send the test mail to the sender's own address with the saved settings");
    AddConfigOption(*mail_test_command, mail.config_dir);
    auto* recipients_command =
        mail_command->add_subcommand("recipients", "who the notifications go to (at most 10)");
    recipients_command->require_subcommand(1);
    // The table builds add, remove and list alike: each gets --config and a callback recording its
    // action.
    const struct {
        const char* name;
        const char* help;
        raid::cli::RecipientAction action;
    } recipient_actions[] = {
        {"add", "add a recipient", raid::cli::RecipientAction::kAdd},
        {"remove", "remove a recipient", raid::cli::RecipientAction::kRemove},
        {"list", "list the recipients, one a line", raid::cli::RecipientAction::kList},
    };
    // This starts as kList and is overwritten by the callback of whichever recipients subcommand
    // is parsed.
    raid::cli::RecipientAction recipient_action = raid::cli::RecipientAction::kList;
    for (const auto& entry : recipient_actions) {
        auto* command = recipients_command->add_subcommand(entry.name, entry.help);
        AddConfigOption(*command, mail.config_dir);
        // Add and remove require ADDR, which lands in the shared mail.address. List takes no
        // address.
        if (entry.action != raid::cli::RecipientAction::kList) {
            command->add_option("ADDR", mail.address, "the address")->required();
        }
        // action is captured by value, so each subcommand records its own entry. recipient_action
        // is captured by reference and outlives parse.
        command->callback(
            [&recipient_action, action = entry.action] { recipient_action = action; });
    }

    // The span drops the program name. std::max keeps the length at 0 when argc is 0, so the
    // size_t conversion cannot wrap to a huge count.
    const std::span<char* const> words(argv + 1, static_cast<std::size_t>(std::max(argc - 1, 0)));
    // For example, "raidctl help flash read" looks up flash read from the words after "help".
    const bool asks_help = !words.empty() && std::string_view(words.front()) == "help";
    std::string unknown;
    // raidctl help [COMMAND...], or raidctl COMMAND...
    const CLI::App* named = NamedCommand(app, asks_help ? words.subspan(1) : words, unknown);
    // Unknown command words are reported before CLI11 parses. For example, "raidctl flash frob"
    // prints 'unknown command "flash frob"; see raidctl flash --help' and exits with
    // kExitBadInput.
    if (!unknown.empty()) {
        Fail(fmt::format("unknown command \"{}\"; see {}", unknown, HelpHint(named)));
        return raid::cli::kExitBadInput;
    }
    if (asks_help) {
        // Help is printed without parsing, so the command's required options and arguments are not
        // demanded here.
        fmt::print("{}", HelpOf(named));
        return raid::cli::kExitOk;
    }

    try {
        // Parsing runs the callbacks above, which set simulated, scenario_files and
        // recipient_action before dispatch.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 signals --help and --version by throwing with a Success exit code. app.exit prints
        // that output, and the run ends with kExitOk.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e);  // --help, --version
            return raid::cli::kExitOk;
        }
        // A RequiredError for a command that has subcommands means the next command word is
        // missing, so "raidctl flash" gives "no command given; see raidctl flash --help". A
        // missing required option, such as "flash read" without --out, keeps CLI11's own message.
        const bool command_missing = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
                                     !named->get_subcommands({}).empty();
        std::string what = command_missing ? "no command given" : e.what();
        // Only an ASCII capital is lowered, so CLI11's sentence-style message reads as a clause in
        // front of "; see …".
        if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z') {
            what[0] = static_cast<char>(what[0] - 'A' + 'a');  // "The following argument..."
        }
        Fail(fmt::format("{}; see {}", what, HelpHint(named)));
        return raid::cli::kExitBadInput;
    }

    // Each leaf command is paired with its runner. The lambdas capture Run's option structs by
    // reference. The recipients entry is the parent command, parsed whenever add, remove or list
    // is.
    const struct {
        const CLI::App* command;
        std::function<int()> run;
    } commands[] = {
        {probe_command, [&] { return raid::cli::RunProbe(probe); }},
        {monitor_command, [&] { return raid::cli::RunMonitor(monitor); }},
        {status_command, [&] { return raid::cli::RunStatus(status); }},
        {scan_command, [&] { return raid::cli::RunScan(scan); }},
        {smart_command, [&] { return raid::cli::RunSmart(smart); }},
        {flash_read_command, [&] { return raid::cli::RunFlashRead(flash_read); }},
        {firmware_check_command, [&] { return raid::cli::RunFirmwareCheck(firmware_check); }},
        {firmware_upgrade_command, [&] { return raid::cli::RunFirmwareUpgrade(firmware_upgrade); }},
        {buzzer_command, [&] { return raid::cli::RunBuzzer(buzzer); }},
        {backup_period_command, [&] { return raid::cli::RunBackupPeriod(backup_period); }},
        {mail_show_command, [&] { return raid::cli::RunMailShow(mail); }},
        {mail_set_command, [&] { return raid::cli::RunMailSet(mail, std::cin); }},
        {mail_test_command, [&] { return raid::cli::RunMailTest(mail); }},
        {recipients_command, [&] { return raid::cli::RunMailRecipients(mail, recipient_action); }},
    };
    for (const auto& [command, run] : commands) {
        // At most one leaf command is parsed per run, so the first parsed entry is the command to
        // run.
        if (!command->parsed()) {
            continue;
        }
        try {
            return run();
        } catch (const raid::sim::ScenarioError& e) {
            Fail(e.what());
            return raid::cli::kExitBadInput;
        } catch (const raid::device::ReplayMismatch& e) {
            Fail(e.what());
            return raid::cli::kExitBadInput;
        } catch (...) {
            Fail(fmt::format("{} stopped on an unexpected error: {}", CommandPath(command),
                             CurrentErrorText()));
            return raid::cli::kExitCommandFailed;
        }
    }
    // This is reached only when no command in the table was parsed.
    Fail("no command given; see raidctl --help");
    return raid::cli::kExitBadInput;
}

}  // namespace

int main(int argc, char** argv) {
    // The handler is installed first, so a terminate call during Run also exits through
    // OnTerminate.
    std::set_terminate(OnTerminate);
    try {
        // This catch takes exceptions raised outside the dispatch's try block, such as from
        // building the command tree or printing help, and turns them into kExitCommandFailed.
        return Run(argc, argv);
    } catch (...) {
        Fail("stopped on an unexpected error: " + CurrentErrorText());
        return raid::cli::kExitCommandFailed;
    }
}
