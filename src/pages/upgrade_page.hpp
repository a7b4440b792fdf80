#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/firmware_image.hpp"
#include "firmware/firmware_upgrade.hpp"
#include "firmware/image_file.hpp"
#include "monitor/engine_commands.hpp"
#include "pages/upgrade_confirmation.hpp"
#include "platform/user_messages.hpp"
#include "platform/wall_clock.hpp"

namespace raid::pages {

// The file dialog's filter, as the dialog's own text: pairs of description and pattern.
inline constexpr std::string_view kFirmwareFileFilter =
    "Binary code (*.bin)|*.bin|All files (*.*)|*.*";

// The Upgrade page's logic: the firmware file chosen with Image2_Load, loaded and checked
// against the enclosure of the page's device choice, and Image2_Upgrade writing it. The window
// shows the file name in Edit9 and binds the progress panel (Panel1, Label12, ProgressBar1)
// and the device check boxes to an UpgradeView.
class UpgradePage {
  public:
    struct Outside {
        const monitor::EngineState& state;
        monitor::EngineCommands& commands;
        platform::UserMessages& messages;
        firmware::ImageFiles& files;
        // The day logs' folder: backups go into its firmware-backup folder.
        std::filesystem::path log_folder;
        const platform::WallClock& clock;
    };

    explicit UpgradePage(Outside outside) : o_(std::move(outside)) {}

    // Image2_Load opens the file dialog only while no upgrade runs.
    bool CanChooseFile() const { return !o_.state.Upgrading(); }
    // The file dialog was confirmed: Edit9 takes the path; the previous image is released and
    // the file is loaded and checked against the enclosure at `device_choice`.
    void FileChosen(const std::string& path, std::size_t device_choice);
    // Image2_Upgrade: writes the loaded image into the enclosure at `device_choice`, once the
    // user confirmed the question of Confirmation (Cancel, the default, writes nothing).
    firmware::UpgradeReport Upgrade(std::size_t device_choice, firmware::UpgradeView& view);

    const std::string& file_field() const { return file_field_; }  // Edit9
    const firmware::FirmwareImage& image() const { return image_; }
    // Where the firmware of the enclosure at `position` is saved before an upgrade, now.
    std::filesystem::path BackupFileFor(std::size_t position) const;
    // What the user is asked before the image is written into the enclosure at `position`;
    // nothing when the list has no such position.
    std::optional<UpgradeConfirmation> Confirmation(std::size_t position,
                                                    const std::filesystem::path& backup_file) const;
    // Closing the window releases the image.
    void Release() { image_.Release(); }

  private:
    Outside o_;
    firmware::FirmwareImage image_;
    std::string file_field_;
};

}  // namespace raid::pages
