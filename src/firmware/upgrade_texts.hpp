#pragma once

#include <string_view>

#include "firmware/upgrade_step.hpp"

// What a firmware upgrade shows the user.
namespace raid::firmware::upgrade_text {

inline constexpr std::string_view kMessageCaption = "Message";
inline constexpr std::string_view kCompletedCaption = "Firmware Upgrade Message";

inline constexpr std::string_view kNoImage = "Please Load Firmware File First ";
// fmt patterns: the enclosure's type code, the image's, two hexadecimal digits each.
inline constexpr std::string_view kTypeCodes = "SPI = {:02X}, BIN = {:02X}";
inline constexpr std::string_view kWrongType =
    "Incorrect Firmware Type! SPI = {:02X}, BIN = {:02X}";

// The progress panel.
inline constexpr std::string_view kUpdateLabel = "Firmware Update...";
inline constexpr std::string_view kEraseCaption = "Process 1 / 3";
inline constexpr std::string_view kProgramCaption = "Process 2 / 3";
inline constexpr std::string_view kVerifyCaption = "Process 3 / 3";
inline constexpr std::string_view kBackupLabel = "Saving the current firmware...";
inline constexpr std::string_view kBackupCaption = "Backup";

// What the progress panel shows while a step runs: Label12 and the panel's caption.
struct StepTexts {
    std::string_view label;
    std::string_view caption;
};
constexpr StepTexts TextsOf(UpgradeStep step) {
    switch (step) {
        case UpgradeStep::kBackup:
            return {kBackupLabel, kBackupCaption};
        case UpgradeStep::kErase:
            return {kUpdateLabel, kEraseCaption};
        case UpgradeStep::kProgram:
            return {kUpdateLabel, kProgramCaption};
        case UpgradeStep::kVerify:
            return {kUpdateLabel, kVerifyCaption};
        case UpgradeStep::kDone:
        case UpgradeStep::kFailed:
            break;
    }
    return {};
}

// The error panel after each step.
inline constexpr std::string_view kEraseFailed = "SPI Erase Fail.";
inline constexpr std::string_view kEraseOk = "SPI Erase OK";
inline constexpr std::string_view kProgramFailed = "SPI Program Fail.";
inline constexpr std::string_view kProgramOk = "SPI Program OK";
inline constexpr std::string_view kVerifyOk = "SPI Verify OK";
inline constexpr std::string_view kVerifyFailed = "SPI Verify fail !!!";
inline constexpr std::string_view kBackupSaved = "Firmware saved to {}";

inline constexpr std::string_view kCompleted =
    "Firmware Upgrade 3/3 completed!\n"
    "\nPlease power off this device or the system,"
    "\nand power on it to enable the new firmware!";

// fmt patterns. Backup unreadable: what failed and why.
inline constexpr std::string_view kBackupReadFailed =
    "The firmware in the enclosure could not be read for its backup: {}.\n"
    "The upgrade did not start; the enclosure is unchanged. Check the connection and try again.";
// Backup not saved: the file, the cause.
inline constexpr std::string_view kBackupSaveFailed =
    "The backup of the enclosure's firmware could not be saved to {}: {}.\n"
    "The upgrade did not start; the enclosure is unchanged. Choose another place for the backup.";
inline constexpr std::string_view kBackupCancelled =
    "The upgrade was cancelled while the current firmware was being saved.\n"
    "Nothing was written; the enclosure is unchanged.";
// The disk could not be held for the upgrade: the reason.
inline constexpr std::string_view kNotHeld =
    "{}\nThe upgrade did not start; the enclosure is unchanged.";
// After a step that changed the flash failed: the backup file.
inline constexpr std::string_view kDoNotPowerOff =
    "\n\nDo not power off the enclosure: its flash does not hold a whole firmware now.\n"
    "Upgrade again, or write back the saved firmware: {}";

}  // namespace raid::firmware::upgrade_text
