#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "device/command_reply.hpp"
#include "device/disk_transport.hpp"
#include "firmware/firmware_image.hpp"
#include "firmware/flash_access.hpp"
#include "firmware/upgrade_step.hpp"
#include "platform/user_messages.hpp"

namespace raid::firmware {

// What a running upgrade changes outside itself, and its progress panel.
class UpgradeView {
  public:
    virtual ~UpgradeView() = default;
    // Sets the upgrading flag and disables the device choice; false, changing nothing, when
    // the flag was already set.
    virtual bool EnterUpgrading() = 0;
    virtual void SetUpgradeTarget(std::uint32_t position) = 0;
    // The upgrade target back to none, the device choice enabled, the flag cleared.
    virtual void LeaveUpgrading() = 0;

    // The progress panel appears as `step` begins, its bar counting to `maximum`: once for the
    // backup, once more for erase, program and verify.
    virtual void ShowProgress(UpgradeStep step, std::uint32_t maximum) = 0;
    // A later step begins in the shown panel; once the panel is hidden, kDone or kFailed says how
    // an upgrade that began its steps ended.
    virtual void StepBegun(UpgradeStep step) = 0;
    virtual void SetProgressPosition(std::uint32_t position) = 0;
    virtual void HideProgress() = 0;
};

// Asked once the image passed the checks that need no disk, before anything is read from or
// written to the enclosure: true to go on.
using UpgradeQuestion = std::function<bool()>;

// One upgrade: the image, the enclosure and where its current firmware is saved first.
struct UpgradeRequest {
    const FirmwareImage& image;
    // The device list's size, the chosen enclosure's position and its drive.
    UpgradeDisk disk;
    std::uint8_t enclosure_type = 0;  // the firmware type code read from its flash at discovery
    device::BridgeType bridge_type = 0;
    std::filesystem::path backup_file;
    // Set while the current firmware is being saved: the upgrade ends before anything is
    // written. Later it is not looked at: stopping half-way would leave no firmware at all.
    const std::atomic<bool>* cancel = nullptr;
    // Whether the user wants the flash written; none: not asked.
    UpgradeQuestion confirm = nullptr;
    // How long to wait for another console to let go of the enclosure's disk.
    std::chrono::milliseconds lock_wait = device::kDiskLockWait;
};

enum class UpgradeOutcome : std::uint8_t {
    kAlreadyRunning,   // another upgrade runs: nothing was done
    kNoImage,          // no image loaded
    kWrongType,        // the image's type code is not the enclosure's
    kNotConfirmed,     // the user did not confirm: nothing was read or written
    kNotHeld,          // the enclosure's disk could not be held for the upgrade
    kBackupFailed,     // the current firmware could not be read or saved
    kBackupCancelled,  // cancelled while saving the current firmware
    kEraseFailed,
    kProgramFailed,
    kVerifyFailed,  // read back failed, or differs from the image
    kCompleted,
};

struct UpgradeReport {
    UpgradeOutcome outcome = UpgradeOutcome::kAlreadyRunning;
    // What the closing message box said; empty when none was shown.
    std::string message;
    // Why the last flash operation failed, with the place (see FlashAccess::failure()).
    std::string cause;
    // The current firmware was saved there.
    bool backup_saved = false;
    // The first image offset that read back different, for a verify that found one.
    std::optional<std::uint32_t> first_difference;

    // The erase began: unless the upgrade completed, the enclosure's firmware may be
    // incomplete.
    bool flash_touched = false;

    bool completed() const { return outcome == UpgradeOutcome::kCompleted; }
};

// Writes a checked firmware image into the SPI flash of one enclosure: saves the flash as it is
// first, then erases, programs and reads back, holding the enclosure's disk from the backup to
// the read-back so no other program can talk to the controller in between. Success is shown only
// when every byte read back equals the image. Runs on the user-interface thread; the flash
// operations let it process its messages between commands.
class FirmwareUpgrade {
  public:
    FirmwareUpgrade(device::DiskTransport& transport, FlashAccess& flash,
                    std::atomic<std::uint32_t>& progress, platform::UserMessages& messages,
                    UpgradeView& view)
        : transport_(transport),
          flash_(flash),
          progress_(progress),
          messages_(messages),
          view_(view) {}

    UpgradeReport Run(const UpgradeRequest& request);

  private:
    // The steps inside the upgrading state.
    UpgradeReport RunEntered(const UpgradeRequest& request);
    UpgradeReport SaveBackup(const UpgradeRequest& request);
    UpgradeReport WriteImage(const UpgradeRequest& request);
    void LeaveUpgrading();
    void ShowProgress(UpgradeStep step, std::uint32_t maximum);
    // Sets the error panel and remembers its text.
    void SetErrorPanel(std::string_view text);
    UpgradeReport Finish(UpgradeOutcome outcome, std::string message, std::string_view caption,
                         platform::MessageIcon icon = platform::MessageIcon::kNone);

    device::DiskTransport& transport_;
    FlashAccess& flash_;
    std::atomic<std::uint32_t>& progress_;
    platform::UserMessages& messages_;
    UpgradeView& view_;
    std::string error_panel_;
    bool upgrading_ = false;
    // The steps began: the end is told as kDone or kFailed.
    bool steps_begun_ = false;
};

}  // namespace raid::firmware
