/*
 * Ties the chosen firmware file, the engine's published device list and the confirmation question
 * together. A position indexes the published list; masking its entry with kEntryDriveMask gives
 * the drive number that indexes the information and status records, while runtime records are
 * indexed by position. Upgrade fixes the backup path first, then hands the engine a callback that
 * builds the question and asks it.
 */
#include "pages/upgrade_page.hpp"

#include <optional>

#include <fmt/format.h>

#include "firmware/backup_file.hpp"
#include "firmware/flash_access.hpp"
#include "model/status_layout.hpp"

namespace raid::pages {

namespace {

// The enclosure an image is checked against; none when the list has no such position.
std::optional<firmware::ImageTarget> TargetAt(const monitor::EngineState& state,
                                              std::size_t position) {
    const model::DeviceList& list = state.selection().published;
    if (position >= list.count) {
        return std::nullopt;
    }
    const auto drive = list.entries[position] & device::kEntryDriveMask;
    const model::InfoRecord& info = state.records().information[drive];
    return firmware::ImageTarget{
        .bridge_type = state.records().runtime[position].bridge_type,
        .firmware_revision =
            std::span(info).subspan(model::info::kFirmware, model::info::kFirmwareSize),
        .flash_size = firmware::kFlashSize,
    };
}

}  // namespace

void UpgradePage::FileChosen(const std::string& path, std::size_t device_choice) {
    file_field_ = path;
    (void)image_.Load(o_.files, path, TargetAt(o_.state, device_choice), o_.messages);
}

firmware::UpgradeReport UpgradePage::Upgrade(std::size_t device_choice,
                                             firmware::UpgradeView& view) {
    // Computed once and captured, so the path shown in the question is the same one passed to
    // UpgradeFirmware; calling BackupFileFor again would read the clock again.
    const std::filesystem::path backup = BackupFileFor(device_choice);
    return o_.commands.UpgradeFirmware(
        image_, device_choice, backup, view, [this, device_choice, backup] {
            const auto asked = Confirmation(device_choice, backup);
            // With no confirmation (a position past the list) the user is never asked and the
            // callback returns false.
            return asked && o_.messages.AskOkCancel(ConfirmationText(*asked), kConfirmationCaption,
                                                    platform::MessageIcon::kWarning);
        });
}

std::optional<UpgradeConfirmation> UpgradePage::Confirmation(
    std::size_t position, const std::filesystem::path& backup_file) const {
    const model::DeviceList& list = o_.state.selection().published;
    if (position >= list.count) {
        return std::nullopt;
    }
    const auto drive = static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask);
    std::string_view path;
    // No break: when several disks report the drive, the last one's path wins; with none, path
    // stays empty and the enclosure name shows only the model.
    for (const discovery::DiskOutcome& disk : o_.state.PublishedDisks()) {
        if (disk.drive == drive) {
            path = disk.disk.path;
        }
    }
    return ConfirmationFor({.records = o_.state.records(),
                            .position = position,
                            .drive = drive,
                            .path = path,
                            .image = image_.bytes(),
                            .backup_file = backup_file});
}

std::filesystem::path UpgradePage::BackupFileFor(std::size_t position) const {
    const model::DeviceList& list = o_.state.selection().published;
    // Falls back in steps: position 4 outside the list gives "device5"; drive 3 with no stable id
    // gives "drive3"; otherwise the last matching stable id is used.
    std::string identity = fmt::format("device{}", position + 1);
    if (position < list.count) {
        const auto drive = list.entries[position] & device::kEntryDriveMask;
        identity = fmt::format("drive{}", drive);
        for (const discovery::DiskOutcome& disk : o_.state.PublishedDisks()) {
            if (disk.drive == drive && !disk.disk.stable_id.empty()) {
                identity = disk.disk.stable_id;
            }
        }
    }
    return firmware::BackupFilePath(o_.log_folder, identity, o_.clock.Now());
}

}  // namespace raid::pages
