/*
 * Builds the text the desktop shows for the watched enclosures: the tray icon's level and tooltip,
 * and the body of each alert notification. Both entry points read the same device list, enclosure
 * records and SMART records. Each list position is turned into a record slot by masking its entry
 * with the drive mask. Enclosure names fall back to "DeviceN" when the position has no entry or
 * its model field is empty. The tray level is the worst level over all enclosures.
 */
#include "pages/desktop_alerts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "device/command_target.hpp"
#include "mail/mail_event_kind.hpp"
#include "model/ata_text.hpp"
#include "model/health_verdict.hpp"
#include "model/smart_attributes.hpp"
#include "model/smart_verdict.hpp"
#include "model/status_layout.hpp"
#include "model/status_text.hpp"

namespace raid::pages {

namespace {

constexpr char kProgramName[] = "RAID Console";

// `at` throws std::out_of_range for a position past the entries, so callers that may pass such a
// position check first, as EnclosureName and the overheat case do.
std::size_t SlotOf(const model::DeviceList& devices, std::size_t position) {
    return devices.entries.at(position) & device::kEntryDriveMask;
}

// "Device1 (SIM-2BAY RAID ENCLOSURE)", in UTF-8.
std::string EnclosureName(const model::DeviceList& devices, const model::EnclosureRecords& records,
                          std::size_t position) {
    // Built before the bounds check so that a position with no entry still gets a name, e.g.
    // position 2 gives "Device3".
    const std::string name = fmt::format("Device{}", position + 1);
    if (position >= devices.entries.size()) {
        return name;
    }
    const model::InfoRecord& info = records.information.at(SlotOf(devices, position));
    // The model text is stored byte-swapped in the information record; it is unswapped and trimmed
    // before it is shown.
    const std::string model = model::TrimmedField(model::UnswapAtaText(
        std::span(info).subspan(model::info::kModel, model::info::kModelSize)));
    return model.empty() ? name : fmt::format("{} ({})", name, model::Latin1ToUtf8(model));
}

// A state that could not be read is something to look at, as a rebuild is.
TrayLevel LevelOf(model::HealthTone tone) {
    // Indexed by the tone's ordinal, so this table must keep the order of HealthTone's values; the
    // fourth value maps to attention, like the second.
    static constexpr TrayLevel kLevels[] = {TrayLevel::kHealthy, TrayLevel::kAttention,
                                            TrayLevel::kProblem, TrayLevel::kAttention};
    return kLevels[static_cast<std::size_t>(tone)];
}

// "SMART Error 05-Reallocated sector count (serial SD2K0A1B0002)", in UTF-8.
std::string SmartFinding(events::MailEventKind kind, std::size_t position, int drive,
                         const model::SmartRecords& smart) {
    // Only a drive whose SMART data was read gives a finding; otherwise the alert kind's own name
    // stands in the body.
    if (const model::DriveSmart* read = model::KnownSmartDrive(smart, position, drive)) {
        return model::Latin1ToUtf8(model::SmartFindingText(*read));
    }
    return std::string(mail::KindInfo(kind).name);
}

}  // namespace

TrayStatus TrayStatusOf(const model::DeviceList& devices, const model::EnclosureRecords& records,
                        const model::SmartRecords& smart) {
    TrayStatus status;
    status.tooltip = kProgramName;
    // With no enclosure the level stays kNothingFound, the icon's fourth state.
    if (devices.count == 0) {
        status.tooltip += "\nNo enclosure found";
        return status;
    }
    status.level = TrayLevel::kHealthy;
    for (std::size_t position = 0; position < devices.count; ++position) {
        const std::size_t slot = SlotOf(devices, position);
        // Status records are indexed by slot, but runtime reads and SMART findings by list
        // position.
        const model::HealthVerdict verdict =
            model::JudgeHealth(records.status.at(slot), records.runtime.at(position).reads,
                               model::SmartFindingsOf(smart, position));
        const TrayLevel level = LevelOf(verdict.tone);
        const std::string line = fmt::format("{}: {}", EnclosureName(devices, records, position),
                                             model::Latin1ToUtf8(verdict.text));
        // TrayLevel's values are declared from best to worst, so std::max keeps the worst: a
        // healthy enclosure and one in attention give kAttention.
        status.level = std::max(status.level, level);
        status.tooltip += "\n" + line;
    }
    return status;
}

DesktopAlert DescribeAlert(events::MailEventKind kind, std::size_t position, int drive,
                           const model::DeviceList& devices, const model::EnclosureRecords& records,
                           const model::SmartRecords& smart) {
    DesktopAlert alert;
    alert.title = std::string(mail::KindInfo(kind).name);
    const std::string enclosure = EnclosureName(devices, records, position);
    // Kinds not listed here leave the body empty and the alert non-critical; only an HDD failure,
    // a removed device and a SMART error are critical.
    switch (kind) {
        case events::MailEventKind::kHddFail:
            alert.body = fmt::format(
                "HDD{} of {} has failed or dropped out. Replace it: the array has no "
                "redundancy until the new drive is rebuilt.",
                drive + 1, enclosure);
            alert.critical = true;
            break;
        case events::MailEventKind::kDeviceRemoved:
            alert.body = fmt::format(
                "{} is no longer found: unplugged, powered off or its USB link lost.", enclosure);
            alert.critical = true;
            break;
        case events::MailEventKind::kOverHeat: {
            const std::size_t slot =
                position < devices.entries.size() ? SlotOf(devices, position) : 0;
            alert.body =
                fmt::format("{} is overheating ({} \u00B0C). Check its fan and the air around it.",
                            enclosure, records.status.at(slot)[model::status::kTemperature]);
            break;
        }
        case events::MailEventKind::kFanFail:
            alert.body = fmt::format(
                "The fan of {} has failed. Have it replaced before the drives overheat.",
                enclosure);
            break;
        case events::MailEventKind::kSmartError:
        case events::MailEventKind::kSmartWarning:
            alert.body = fmt::format("HDD{} of {}: {}. {}", drive + 1, enclosure,
                                     SmartFinding(kind, position, drive, smart),
                                     kind == events::MailEventKind::kSmartError
                                         ? "The drive is failing: back up its data and replace it."
                                         : "The drive shows wear: keep a backup and watch it.");
            alert.critical = kind == events::MailEventKind::kSmartError;
            break;
    }
    return alert;
}

}  // namespace raid::pages
