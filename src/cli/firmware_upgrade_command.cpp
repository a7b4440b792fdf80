/*
 * Runs a firmware upgrade of one enclosure from the command line. RunFirmwareUpgrade opens a
 * discovery session, picks one enclosure, loads the image against that enclosure's marker pair,
 * firmware revision and flash size, and prints the facts or gathers them in a JSON document. It
 * then hands a request to firmware::FirmwareUpgrade. CommandLineUpgrade is both the upgrade's view
 * and the message pump of the command channel and the flash access, so the progress line is
 * redrawn from the one atomic progress counter they share. The StopSignals flag is the request's
 * cancel flag during the backup and is cleared and reported once writing begins; every return goes
 * through the finish lambda.
 */
#include "cli/firmware_upgrade_command.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "cli/console_messages.hpp"
#include "cli/enclosure_choice.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/json_output.hpp"
#include "cli/progress_line.hpp"
#include "cli/stop_signals.hpp"
#include "device/command_channel.hpp"
#include "events/log_directory.hpp"
#include "firmware/backup_file.hpp"
#include "firmware/firmware_image.hpp"
#include "firmware/firmware_image_layout.hpp"
#include "firmware/firmware_upgrade.hpp"
#include "firmware/flash_access.hpp"
#include "firmware/upgrade_plan.hpp"
#include "firmware/upgrade_texts.hpp"
#include "pages/upgrade_confirmation.hpp"
#include "platform/message_pump.hpp"

namespace raid::cli {

namespace {

// The upgrade's progress panel and upgrading state on the command line: one progress line per
// step, redrawn from the flash progress counter whenever the flash operations let the user
// interface run. A stop signal during the backup cancels it; later it is noted once and
// otherwise ignored.
class CommandLineUpgrade final : public firmware::UpgradeView, public platform::MessagePump {
  public:
    // Keeps references only: the counter, the line and the stop signals must outlive the view, and
    // in RunFirmwareUpgrade they are locals declared before it.
    CommandLineUpgrade(const std::atomic<std::uint32_t>& progress, ProgressLine& line,
                       StopSignals& stop, std::uint32_t image_size)
        : progress_(progress), line_(line), stop_(stop), image_size_(image_size) {}

    // True only for the first entry: std::exchange returns the old flag, so a second entry before
    // LeaveUpgrading gets false.
    bool EnterUpgrading() override { return !std::exchange(upgrading_, true); }
    // The command line shows no target, so the value is dropped.
    void SetUpgradeTarget(std::uint32_t) override {}
    void LeaveUpgrading() override { upgrading_ = false; }
    // The maximum is not used, because the line's total comes from StepUnits and the image size.
    // Every step but kBackup counts as writing, kDone and kFailed included, so a pending stop
    // request is cleared here and later ones in ProcessPending.
    void ShowProgress(firmware::UpgradeStep step, std::uint32_t /*maximum*/) override {
        writing_ = step != firmware::UpgradeStep::kBackup;
        if (writing_) {
            // From here on stopping would leave the enclosure without a whole firmware.
            stop_.Clear();
        }
        StepBegun(step);
    }
    void StepBegun(firmware::UpgradeStep step) override {
        namespace plan = firmware::upgrade;
        const std::string_view doing = Doing(step);
        if (doing.empty()) {
            return;  // the end: the closing message says how it went
        }
        // The line shows progress within the step: with the counter at 300 when a step begins, a
        // position of 350 shows as 50 of StepUnits(step, image size).
        base_ = progress_.load();
        line_.Start(fmt::format("{} {}", firmware::upgrade_text::TextsOf(step).caption, doing),
                    plan::StepUnits(step, image_size_));
        // Draws the empty line at once, before the first position arrives.
        line_.Show(0);
    }
    void SetProgressPosition(std::uint32_t position) override { line_.Show(position - base_); }
    void HideProgress() override { line_.BreakLine(); }

    // Redraws from the shared counter. Before writing, a stop request stays set for the request's
    // cancel flag to see; once writing, each request is cleared, the line is broken so the note
    // starts on its own line, and the upgrade goes on.
    void ProcessPending() override {
        line_.Show(progress_.load() - base_);
        if (writing_ && stop_.requested().load()) {
            const std::string_view signal = StopSignals::Name();
            stop_.Clear();
            line_.BreakLine();
            Fail(
                fmt::format("{} ignored: stopping now would leave the enclosure without a whole "
                            "firmware; the upgrade goes on to its end",
                            signal));
        }
    }

  private:
    // What the progress line says a step does; nothing once the upgrade ended.
    static std::string_view Doing(firmware::UpgradeStep step) {
        using firmware::UpgradeStep;
        switch (step) {
            case UpgradeStep::kBackup:
                return "saving the current firmware";
            case UpgradeStep::kErase:
                return "erasing";
            case UpgradeStep::kProgram:
                return "programming";
            case UpgradeStep::kVerify:
                return "verifying";
            case UpgradeStep::kDone:
            case UpgradeStep::kFailed:
                break;
        }
        return {};
    }

    const std::atomic<std::uint32_t>& progress_;
    ProgressLine& line_;
    StopSignals& stop_;
    bool upgrading_ = false;
    bool writing_ = false;
    std::uint32_t image_size_;
    std::uint32_t base_ = 0;  // the progress counter when the step began
};

// The value of the JSON "outcome" field; kNotHeld is reported as "busy", and a value outside the
// enumerators as "unknown".
std::string_view OutcomeName(firmware::UpgradeOutcome outcome) {
    using firmware::UpgradeOutcome;
    switch (outcome) {
        case UpgradeOutcome::kAlreadyRunning:
            return "already-running";
        case UpgradeOutcome::kNoImage:
            return "no-image";
        case UpgradeOutcome::kWrongType:
            return "wrong-type";
        case UpgradeOutcome::kNotConfirmed:
            return "not-confirmed";
        case UpgradeOutcome::kNotHeld:
            return "busy";
        case UpgradeOutcome::kBackupFailed:
            return "backup-failed";
        case UpgradeOutcome::kBackupCancelled:
            return "cancelled";
        case UpgradeOutcome::kEraseFailed:
            return "erase-failed";
        case UpgradeOutcome::kProgramFailed:
            return "program-failed";
        case UpgradeOutcome::kVerifyFailed:
            return "verify-failed";
        case UpgradeOutcome::kCompleted:
            return "completed";
    }
    return "unknown";
}

// Only image faults (no image, wrong type) are bad input, and only kNotHeld means no enclosure; a
// cancel, a refusal and every failed step are command failures.
int ExitStatus(firmware::UpgradeOutcome outcome) {
    using firmware::UpgradeOutcome;
    switch (outcome) {
        case UpgradeOutcome::kCompleted:
            return kExitOk;
        case UpgradeOutcome::kNoImage:
        case UpgradeOutcome::kWrongType:
            return kExitBadInput;
        case UpgradeOutcome::kNotHeld:
            return kExitNoEnclosure;
        default:
            return kExitCommandFailed;
    }
}

// Asks on the terminal; true for "yes".
bool Confirmed(std::string_view question) {
    fmt::print("{}\n[yes/no] ", question);
    // Flushed so that the prompt, which has no newline, shows before getline waits.
    std::fflush(stdout);
    std::string answer;
    // End of input or a read error counts as no; only the exact answers "yes" and "y" count as
    // yes, so "Yes" is refused.
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    return answer == "yes" || answer == "y";
}

}  // namespace

int RunFirmwareUpgrade(const FirmwareUpgradeOptions& options) {
    const bool json = options.target.json;
    nlohmann::json document = nlohmann::json::object();
    // Every return passes through here: an error is printed and stored in the document, and with
    // --json the document is printed whatever the outcome, holding whatever fields were set before
    // the return.
    const auto finish = [&](int exit_code, std::string_view error = {}) {
        if (!error.empty()) {
            Fail(error);
            document["error"] = error;
        }
        if (json) {
            fmt::print("{}\n", DumpJson(document, 2));
        }
        return exit_code;
    };
    // Without --yes the confirmation must be asked on a terminal, so a pipe or file on standard
    // input is refused before any device is opened.
    if (!options.yes && isatty(STDIN_FILENO) != 1) {
        return finish(kExitBadInput,
                      "refusing to write the flash without --yes: standard input is not a "
                      "terminal to ask on");
    }
    std::string error;
    auto session = DiscoverySession::Open(options.target.session, error);
    if (!session) {
        return finish(kExitBadInput, error);
    }
    session->Discover();
    int exit_code = kExitOk;
    // On failure ChooseOneEnclosure fills in the error and the exit status to return.
    const auto chosen = ChooseOneEnclosure(*session, options.target.device, error, exit_code);
    if (!chosen) {
        return finish(exit_code, error);
    }
    const discovery::EnclosureFacts& facts = chosen->facts;
    document["enclosure"] = chosen->name;
    if (!json) {
        fmt::print("Enclosure:  {}, marker pair {}, firmware type {:02X}\n", chosen->name,
                   facts.bridge_type, facts.firmware_type);
    }

    // ProgressLine gets true only when stdout is a terminal and --json is off.
    ProgressLine line(!json && isatty(STDOUT_FILENO) == 1);
    // ConsoleMessages is handed line.BreakLine to call, so a message need not share a line with
    // the progress text.
    ConsoleMessages messages([&line] { line.BreakLine(); });
    firmware::LocalImageFiles files;
    firmware::FirmwareImage image;
    // The image is checked against this enclosure: its marker pair, the firmware revision bytes
    // cut from its info block, and the fixed flash size.
    const firmware::ImageTarget target{
        .bridge_type = facts.bridge_type,
        .firmware_revision =
            std::span(*chosen->info).subspan(model::info::kFirmware, model::info::kFirmwareSize),
        .flash_size = firmware::kFlashSize,
    };
    const bool loaded = image.Load(files, options.image_file, target, messages);
    document["file"] = options.image_file;
    // The byte sum is stored before the verdict, so the JSON of a failed load still carries it.
    document["byte_sum"] = fmt::format("{:08X}", image.byte_sum());
    if (!loaded) {
        return finish(kExitBadInput,
                      fmt::format("{} cannot be written to {}: {}", options.image_file,
                                  chosen->name, image.failure()));
    }
    // Read only once the load has succeeded; here it is only printed.
    const std::uint8_t image_type = image.bytes()[firmware::image::kTypeCodeOffset];
    std::string backup = options.backup_file;
    // Without --backup the file goes to the default log directory. It is named from the disk's
    // stable id or, when that is empty, from "drive" and the drive number (e.g. drive2), together
    // with the current wall-clock time.
    if (backup.empty()) {
        const std::string identity = facts.disk.stable_id.empty()
                                         ? fmt::format("drive{}", chosen->drive)
                                         : facts.disk.stable_id;
        backup = firmware::BackupFilePath(events::DefaultLogDirectory(), identity,
                                          platform::SystemWallClock().Now())
                     .string();
    }
    document["backup"] = backup;
    // The confirmation gives the old and new versions, the question text, and any warning about
    // the array.
    const pages::UpgradeConfirmation confirmation = pages::ConfirmationFor({
        .records = session->records(),
        .position = chosen->position,
        .drive = chosen->drive,
        .path = facts.disk.path,
        .image = image.bytes(),
        .backup_file = backup,
    });
    document["old_version"] = confirmation.old_version;
    document["new_version"] = confirmation.new_version;
    if (!confirmation.array_warning.empty()) {
        document["warning"] = confirmation.array_warning;
    }
    if (!json) {
        fmt::print("Image:      {}, {} bytes, Chksum:{:08X}, firmware type {:02X}\n",
                   options.image_file, image.size(), image.byte_sum(), image_type);
        fmt::print("Firmware:   {} \u2192 {}\n", confirmation.old_version,
                   confirmation.new_version);
        fmt::print("Backup:     {}\n", backup);
        std::fflush(stdout);
    }

    // From here SIGINT and SIGTERM set stop's flag; the counter is shared by the view, the flash
    // access and the upgrade.
    StopSignals stop;
    std::atomic<std::uint32_t> progress{0};
    CommandLineUpgrade view(progress, line, stop, image.size());
    // Every command of the channel goes to the chosen physical drive.
    const device::FixedCommandTarget command_target(device::PhysicalDrive(chosen->drive));
    device::CommandChannel channel(session->transport(), session->clock(), view, command_target);
    firmware::FlashAccess flash(session->transport(), channel, view, messages, progress);
    firmware::FirmwareUpgrade upgrade(session->transport(), flash, progress, messages, view);
    const firmware::UpgradeRequest request{
        .image = image,
        .disk = {session->selection().published.count, static_cast<std::uint32_t>(chosen->position),
                 device::PhysicalDrive(chosen->drive)},
        .enclosure_type = facts.firmware_type,
        .bridge_type = facts.bridge_type,
        .backup_file = backup,
        .cancel = &stop.requested(),
        // Asked once the image passed the type check, before the flash is read.
        .confirm =
            [&]() { return options.yes || Confirmed(pages::ConfirmationText(confirmation)); },
    };
    // Run drives the steps, asks request.confirm and reports through the view; it returns once the
    // upgrade has ended or stopped.
    const firmware::UpgradeReport report = upgrade.Run(request);
    // Ends any open progress line so the closing messages start on a line of their own.
    line.BreakLine();
    document["outcome"] = OutcomeName(report.outcome);
    document["backup_saved"] = report.backup_saved;
    if (!report.cause.empty()) {
        document["cause"] = report.cause;
        Fail(fmt::format("{}: {}", chosen->name, report.cause));
    }
    // A trace that cannot be finished adds bad input to whatever the upgrade returns; the bits are
    // ORed together.
    if (!session->FinishTrace()) {
        exit_code |= kExitBadInput;
    }
    // A refusal gets its own message on top of the command-failed bit.
    if (report.outcome == firmware::UpgradeOutcome::kNotConfirmed) {
        return finish(exit_code | kExitCommandFailed, "nothing was written: not confirmed");
    }
    return finish(exit_code | ExitStatus(report.outcome));
}

}  // namespace raid::cli
