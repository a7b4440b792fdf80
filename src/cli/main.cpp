// raidctl: the console's command line.
#include <CLI/CLI.hpp>

#include "cli/exit_status.hpp"
#include "cli/flash_read_command.hpp"
#include "cli/monitor_command.hpp"
#include "cli/probe_command.hpp"
#include "cli/status_command.hpp"
#include "events/log_directory.hpp"

namespace {

// --sim [FILE] | --device PATH, shared by every command that talks to a disk.
void AddDiskOptions(CLI::App& command, raid::cli::DiskSourceOptions& source) {
    auto* sim = command
                    .add_option("--sim", source.scenario_file,
                                "use the simulated enclosure: the built-in one, or FILE")
                    ->expected(0, 1)
                    ->type_name("[FILE]");
    auto* device =
        command.add_option("--device", source.device_path, "use a real disk, e.g. /dev/sdb");
    sim->excludes(device);
    command.callback([&source, sim] { source.simulated = sim->count() > 0; });
}

// --sim [FILE]..., --device N|PATH, --json and --trace FILE, for the commands that report on
// every enclosure found.
void AddSessionOptions(CLI::App& command, raid::cli::StatusOptions& options) {
    auto* sim = command
                    .add_option("--sim", options.session.scenario_files,
                                "use the simulated enclosure: the built-in one, or one enclosure "
                                "per FILE on the next drive number")
                    ->expected(0, 1)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                    ->type_name("[FILE]");
    command.add_option("--device", options.device,
                       "only the enclosure on this physical drive number or device path");
    command.add_flag("--json", options.json, "print JSON");
    command.add_flag("--probe-all", options.session.probe_all,
                     "probe every disk, also those not attached through USB");
    // Hidden: the simulated enclosure's waits in virtual time, for timing and fast tests.
    command.add_flag("--no-wait", options.session.no_wait)->group("");
    command.add_option("--trace", options.session.trace_file,
                       "write every disk request to FILE, one JSON line each");
    command.callback([&options, sim] {
        options.session.simulated = sim->count() > 0;
        // A bare --sim stands for the built-in scenario.
        std::erase(options.session.scenario_files, std::string());
    });
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("raidctl: management console for a two-bay USB RAID enclosure", "raidctl");
    app.set_version_flag("--version", std::string("raidctl ") + RAID_VERSION);
    app.require_subcommand(1);

    raid::cli::ProbeOptions probe;
    auto* probe_command =
        app.add_subcommand("probe", "ask one disk whether it is an enclosure and what it says");
    AddDiskOptions(*probe_command, probe.source);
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

    raid::cli::StatusOptions status;
    auto* status_command =
        app.add_subcommand("status", "the state of every enclosure found, or of one");
    AddSessionOptions(*status_command, status);
    raid::cli::StatusOptions scan;
    auto* scan_command = app.add_subcommand("scan", "the disks probed and the enclosures found");
    AddSessionOptions(*scan_command, scan);

    raid::cli::MonitorOptions monitor;
    auto* monitor_command = app.add_subcommand(
        "monitor", "watch the enclosures: refresh every 5 s, log every change, print new lines");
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
    monitor_command->add_option("--duration", monitor.duration_s, "stop after SECONDS")
        ->check(CLI::PositiveNumber);
    monitor_command->add_flag("--once", monitor.once,
                              "one discovery and one refresh, then the status bits of `status`");
    monitor_command
        ->add_option("--speed", monitor.speed, "play the scenario's timeline N times faster")
        ->check(CLI::Range(1, 1000));
    monitor_command->add_option("--exec", monitor.exec_program,
                                "run PROGRAM once per notification, the event in its environment");
    monitor_command->add_flag("--test-alert", monitor.test_alert,
                              "send one test notification through every channel (--exec) and "
                              "exit: 0 all sent, 1 none configured, 4 one failed");
    monitor_command->add_flag("--json", monitor.json, "one JSON object per log line");
    monitor_command->add_flag("--probe-all", monitor.probe_all,
                              "probe every disk, also those not attached through USB");
    monitor_command->add_flag("--verbose", monitor.verbose, "also the refresh's progress marks");
    monitor_command->callback([&monitor, monitor_sim] {
        monitor.simulated = monitor_sim->count() > 0;
        std::erase(monitor.scenario_files, std::string());
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? raid::cli::kExitOk : raid::cli::kExitBadInput;
    }
    if (probe_command->parsed()) {
        return raid::cli::RunProbe(probe);
    }
    if (monitor_command->parsed()) {
        return raid::cli::RunMonitor(monitor);
    }
    if (status_command->parsed()) {
        return raid::cli::RunStatus(status);
    }
    if (scan_command->parsed()) {
        return raid::cli::RunScan(scan);
    }
    if (flash_read_command->parsed()) {
        return raid::cli::RunFlashRead(flash_read);
    }
    return raid::cli::kExitBadInput;
}
