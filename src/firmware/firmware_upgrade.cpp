/*
 * Carries one firmware upgrade from the user's request to a report. Run enters the upgrading state
 * through the view, and RunEntered checks the image type and the upgrade target, asks the question
 * and holds the enclosure's disk. SaveBackup then reads the whole flash into a file, and
 * WriteImage erases, programs and reads back through FlashAccess. Each step returns an
 * UpgradeReport, and the first one that is not kCompleted ends the run. Finish closes every path
 * that shows a box, and error_panel_ keeps the last status text so that a failed write can repeat
 * it.
 */
#include "firmware/firmware_upgrade.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "firmware/firmware_image_layout.hpp"
#include "firmware/upgrade_plan.hpp"
#include "firmware/upgrade_texts.hpp"
#include "platform/file_output.hpp"

namespace raid::firmware {

namespace text = upgrade_text;
using platform::MessageIcon;

namespace {

// `size` bytes rounded up to whole flash blocks.
std::size_t WholeBlocks(std::size_t size) {
    // Adding one block less a byte before the integer division makes a partial block count whole:
    // with block size B, a size of B+1 gives 2B, exactly B stays B, and 0 stays 0.
    return (size + kFlashBlockSize - 1) / kFlashBlockSize * kFlashBlockSize;
}

// Writes `bytes` to `path` whole or not at all; empty on success, else why not.
std::string SaveFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The error_code overload of create_directories reports a failure here instead of throwing, so
    // a folder that cannot be made becomes the returned text.
    std::error_code made;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), made);
        if (made) {
            return fmt::format("cannot create the folder {}: {}", path.parent_path().string(),
                               made.message());
        }
    }
    std::string error;
    // The first of Open, Write and Commit that fails fills `error`, and the short-circuit keeps
    // the later ones from running.
    const auto out = platform::FileOutput::Open(path, error);
    if (!out || !out->Write(bytes, error) || !out->Commit(error)) {
        return error;
    }
    return {};
}

}  // namespace

void FirmwareUpgrade::SetErrorPanel(std::string_view text) {
    // The copy kept in error_panel_ is what WriteImage puts at the head of its failure message.
    messages_.SetStatusPanel(kErrorPanel, text);
    error_panel_ = std::string(text);
}

UpgradeReport FirmwareUpgrade::Finish(UpgradeOutcome outcome, std::string message,
                                      std::string_view caption, MessageIcon icon) {
    UpgradeReport report;
    report.outcome = outcome;
    // std::exchange clears the flag as it reads it, so a run tells the view kDone or kFailed at
    // most once, and a run that ended before any progress step tells nothing.
    if (std::exchange(steps_begun_, false)) {
        view_.StepBegun(outcome == UpgradeOutcome::kCompleted ? UpgradeStep::kDone
                                                              : UpgradeStep::kFailed);
    }
    // An empty message, as for a declined question, shows no box, but the report still carries the
    // outcome.
    if (!message.empty()) {
        messages_.ShowMessage(message, caption, icon);
    }
    report.message = std::move(message);
    return report;
}

UpgradeReport FirmwareUpgrade::Run(const UpgradeRequest& request) {
    // A second upgrade while one runs returns the default report, whose outcome is
    // kAlreadyRunning, and never reaches LeaveUpgrading's view call because upgrading_ stays
    // unset.
    if (!view_.EnterUpgrading()) {
        return UpgradeReport{};
    }
    // Recording entry lets LeaveUpgrading be called both early in RunEntered and again after it,
    // with only the first call reaching the view.
    upgrading_ = true;
    UpgradeReport report = RunEntered(request);
    LeaveUpgrading();
    return report;
}

void FirmwareUpgrade::ShowProgress(UpgradeStep step, std::uint32_t maximum) {
    steps_begun_ = true;
    view_.ShowProgress(step, maximum);
}

void FirmwareUpgrade::LeaveUpgrading() {
    if (upgrading_) {
        upgrading_ = false;
        view_.LeaveUpgrading();
    }
}

UpgradeReport FirmwareUpgrade::RunEntered(const UpgradeRequest& request) {
    if (!request.image.loaded()) {
        return Finish(UpgradeOutcome::kNoImage, std::string(text::kNoImage), text::kMessageCaption);
    }
    view_.SetUpgradeTarget(request.disk.upgrade_target);
    // The image's type code sits at a fixed header offset and is compared with the code read from
    // the enclosure at discovery.
    const std::uint8_t image_type = request.image.bytes()[image::kTypeCodeOffset];
    // Both codes go to the error panel before the comparison, so they show whether or not they
    // match.
    SetErrorPanel(fmt::format(fmt::runtime(text::kTypeCodes), request.enclosure_type, image_type));
    // A mismatch stops the upgrade only when bridge_type is 0; with any other bridge type the run
    // goes on to the target check.
    if (request.enclosure_type != image_type && request.bridge_type == 0) {
        // The state is left before the box, so nothing waits on the user's answer.
        LeaveUpgrading();
        return Finish(
            UpgradeOutcome::kWrongType,
            fmt::format(fmt::runtime(text::kWrongType), request.enclosure_type, image_type),
            text::kMessageCaption);
    }

    // Without an enclosure to write there is nothing to save either: the erase's own checks
    // speak, and the upgrade ends as a failed erase that touched nothing.
    if (!flash_.UpgradeTargetUsable(request.disk)) {
        // UpgradeTargetUsable has already shown its own box; this adds the erase failure text in
        // the panel and, through Finish, a second box.
        SetErrorPanel(text::kEraseFailed);
        return Finish(UpgradeOutcome::kEraseFailed, std::string(text::kEraseFailed),
                      text::kMessageCaption);
    }
    // The user answers while the upgrading state keeps other actions away from the enclosure.
    if (request.confirm && !request.confirm()) {
        // Only a question that was asked and answered false lands here; a request with no confirm
        // goes straight on.
        return Finish(UpgradeOutcome::kNotConfirmed, {}, text::kMessageCaption);
    }
    // From the backup to the read-back the enclosure's disk stays open, and with it the lock that
    // keeps other programs from talking to the controller in between.
    const device::DiskHold hold(transport_, request.disk.drive, request.lock_wait);
    // The hold lives until RunEntered returns, so both SaveBackup and WriteImage run under it.
    if (!hold.ok()) {
        return Finish(UpgradeOutcome::kNotHeld,
                      fmt::format(fmt::runtime(text::kNotHeld), hold.error()),
                      text::kMessageCaption, MessageIcon::kError);
    }
    // A failed or cancelled backup returns its own report unchanged, so nothing is erased unless
    // the current flash is saved on disk.
    if (UpgradeReport backup = SaveBackup(request); backup.outcome != UpgradeOutcome::kCompleted) {
        return backup;
    }
    UpgradeReport report = WriteImage(request);
    // Reaching WriteImage means the backup file was written, whatever the write's outcome.
    report.backup_saved = true;
    return report;
}

UpgradeReport FirmwareUpgrade::SaveBackup(const UpgradeRequest& request) {
    // The shared counter restarts at 0 so the backup bar counts from empty.
    progress_ = 0;
    ShowProgress(UpgradeStep::kBackup, upgrade::kBackupUnits);
    // The whole flash, kFlashSize bytes, is read, not only the part the image will cover.
    std::vector<std::uint8_t> flash(kFlashSize);
    const bool read = flash_.ReadSPI(request.disk.drive, 0, flash, request.cancel);
    view_.SetProgressPosition(progress_);
    view_.HideProgress();
    // Cancellation is checked before the read's result: a stopped read also returns false but
    // leaves no failure text, so it is reported as a cancel rather than a failed read.
    if (request.cancel != nullptr && request.cancel->load()) {
        return Finish(UpgradeOutcome::kBackupCancelled, std::string(text::kBackupCancelled),
                      text::kMessageCaption);
    }
    if (!read) {
        UpgradeReport report =
            Finish(UpgradeOutcome::kBackupFailed,
                   fmt::format(fmt::runtime(text::kBackupReadFailed),
                               fmt::format("{}: {}", flash_.error_panel(), flash_.failure())),
                   text::kMessageCaption, MessageIcon::kError);
        // cause holds the block and reason alone, while the box text also carries the error panel.
        report.cause = flash_.failure();
        return report;
    }
    if (const std::string why = SaveFile(request.backup_file, flash); !why.empty()) {
        UpgradeReport report = Finish(
            UpgradeOutcome::kBackupFailed,
            fmt::format(fmt::runtime(text::kBackupSaveFailed), request.backup_file.string(), why),
            text::kMessageCaption, MessageIcon::kError);
        report.cause = why;
        return report;
    }
    // A saved backup returns a kCompleted report without calling Finish, so no box appears and
    // steps_begun_ stays set for the write's ending.
    SetErrorPanel(fmt::format(fmt::runtime(text::kBackupSaved), request.backup_file.string()));
    UpgradeReport saved;
    saved.outcome = UpgradeOutcome::kCompleted;
    saved.backup_saved = true;
    return saved;
}

UpgradeReport FirmwareUpgrade::WriteImage(const UpgradeRequest& request) {
    const std::span<const std::uint8_t> bytes = request.image.bytes();
    const std::uint32_t used = upgrade::UsedFlashSize(request.image.size());

    // One bar, set up once from the used flash size, spans erase, program and verify, with the
    // counter reset only here.
    progress_ = 0;
    ShowProgress(UpgradeStep::kErase, upgrade::ProgressMaximum(used));
    UpgradeOutcome outcome = UpgradeOutcome::kCompleted;
    std::optional<std::uint32_t> first_difference;

    // EraseSPI checks the upgrade target again and opens the disk itself, erasing whole sectors
    // from address 0.
    const bool erased = flash_.EraseSPI(request.disk, 0, upgrade::EraseLength(used));
    view_.SetProgressPosition(progress_);
    if (!erased) {
        SetErrorPanel(text::kEraseFailed);
        outcome = UpgradeOutcome::kEraseFailed;
    }
    // Each later step runs only while the outcome is still kCompleted, so the first failure skips
    // the rest and its panel text stays.
    if (outcome == UpgradeOutcome::kCompleted) {
        SetErrorPanel(text::kEraseOk);
        view_.StepBegun(UpgradeStep::kProgram);
        const bool programmed = flash_.WriteSPI(request.disk, 0, bytes);
        view_.SetProgressPosition(progress_);
        if (!programmed) {
            SetErrorPanel(text::kProgramFailed);
            outcome = UpgradeOutcome::kProgramFailed;
        }
    }
    if (outcome == UpgradeOutcome::kCompleted) {
        SetErrorPanel(text::kProgramOk);
        // Read back whole blocks: the last one holds erased bytes after the image.
        std::vector<std::uint8_t> verify(WholeBlocks(bytes.size()));
        view_.StepBegun(UpgradeStep::kVerify);
        // No stop flag is passed, so the read-back cannot be cancelled.
        const bool read = flash_.ReadSPI(request.disk.drive, 0, verify);
        view_.SetProgressPosition(progress_);
        if (!read) {
            // The read's own failure text stays in the panel and is what the box says.
            error_panel_ = flash_.error_panel();
            outcome = UpgradeOutcome::kVerifyFailed;
        } else if (const auto [image_end, read_end] =
                       std::ranges::mismatch(bytes, std::span(verify).first(bytes.size()));
                   image_end != bytes.end()) {
            // This is the first index where image and read-back differ: if bytes 0 to 9 match and
            // byte 10 does not, first_difference is 10.
            first_difference = static_cast<std::uint32_t>(image_end - bytes.begin());
            SetErrorPanel(text::kVerifyFailed);
            outcome = UpgradeOutcome::kVerifyFailed;
        } else {
            SetErrorPanel(text::kVerifyOk);
        }
    }
    view_.HideProgress();

    if (outcome == UpgradeOutcome::kCompleted) {
        UpgradeReport report = Finish(outcome, std::string(text::kCompleted),
                                      text::kCompletedCaption, MessageIcon::kWarning);
        report.flash_touched = true;
        return report;
    }
    // The flash may hold no whole firmware now: say so, and where the old one is.
    UpgradeReport report = Finish(outcome,
                                  error_panel_ + fmt::format(fmt::runtime(text::kDoNotPowerOff),
                                                             request.backup_file.string()),
                                  text::kMessageCaption);
    // After a mismatch the read itself succeeded and FlashAccess cleared its failure, so cause is
    // empty and first_difference tells where.
    report.cause = flash_.failure();
    report.first_difference = first_difference;
    report.flash_touched = true;
    return report;
}

}  // namespace raid::firmware
