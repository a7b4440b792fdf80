#include "pages/upgrade_confirmation.hpp"

#include <system_error>

#include <fmt/format.h>

#include "firmware/firmware_image.hpp"
#include "model/ata_text.hpp"
#include "model/health_verdict.hpp"
#include "model/status_layout.hpp"

namespace raid::pages {

namespace {

std::string EnclosureName(const UpgradeSubject& subject, const model::InfoRecord& info) {
    const std::string model = model::Latin1ToUtf8(model::TrimmedField(model::UnswapAtaText(
        std::span(info).subspan(model::info::kModel, model::info::kModelSize))));
    std::string details = model;
    if (!subject.path.empty()) {
        details += details.empty() ? std::string(subject.path) : fmt::format(", {}", subject.path);
    }
    const std::string name = fmt::format("Device{}", subject.position + 1);
    return details.empty() ? name : fmt::format("{} ({})", name, details);
}

// A failed upgrade leaves the enclosure without firmware: an array that has lost its
// redundancy, or is rebuilding it, cannot be reached until the enclosure is recovered. An array
// whose state could not be read may be either, so it is warned of too.
std::string ArrayWarning(const model::HealthVerdict& verdict) {
    const std::string state = model::Latin1ToUtf8(verdict.text);
    if (verdict.state == model::Health::kDegraded || verdict.state == model::Health::kRebuilding) {
        return fmt::format(
            "Warning: {}. If the upgrade fails, the data on the array cannot be reached until "
            "the enclosure is recovered.",
            state);
    }
    if (verdict.state == model::Health::kUnknown) {
        return fmt::format(
            "Warning: {}. Should the array have lost its redundancy, a failed upgrade leaves its "
            "data unreachable until the enclosure is recovered.",
            state);
    }
    return {};
}

}  // namespace

UpgradeConfirmation ConfirmationFor(const UpgradeSubject& subject) {
    const model::InfoRecord& info = subject.records.information.at(subject.drive);
    const model::DeviceRuntime& runtime = subject.records.runtime.at(subject.position);
    UpgradeConfirmation confirmation;
    confirmation.enclosure = EnclosureName(subject, info);
    confirmation.old_version = firmware::EnclosureVersionText(
        std::span(info).subspan(model::info::kFirmware, model::info::kFirmwareSize));
    confirmation.new_version = firmware::ImageVersionText(subject.image);
    // The full path: the user may have to find the file again to write it back.
    std::error_code no_path;
    confirmation.backup_file = std::filesystem::absolute(subject.backup_file, no_path);
    if (no_path) {
        confirmation.backup_file = subject.backup_file;
    }
    confirmation.array_warning =
        ArrayWarning(model::JudgeHealth(subject.records.status.at(subject.drive), runtime.reads));
    return confirmation;
}

std::string ConfirmationText(const UpgradeConfirmation& confirmation) {
    std::string text = fmt::format(
        "Write the new firmware into the flash of {}?\n\n"
        "Firmware: {} \u2192 {}\n"
        "The current firmware is saved first to:\n{}\n",
        confirmation.enclosure, confirmation.old_version, confirmation.new_version,
        confirmation.backup_file.string());
    if (!confirmation.array_warning.empty()) {
        text += fmt::format("\n{}\n", confirmation.array_warning);
    }
    text +=
        "\nDo not unplug or power off the enclosure until the upgrade has ended: a flash left "
        "half written holds no firmware.";
    return text;
}

}  // namespace raid::pages
