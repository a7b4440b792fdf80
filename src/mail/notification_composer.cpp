/*
 * Turns an enclosure event into the lines of a notification mail. ComposeNotification first tests
 * the kind's suppression bit against the "EMailSend" mask. EventText then finds the enclosure at
 * the given position in the device list and writes an event line from kEventLines; for the SMART
 * kinds that line carries the drive's verdict when SMART records are given. When the list entry
 * names a slot that has records, it adds the model, RAID mode, firmware, capacity and each drive's
 * state through AppendDrive. Everything is read from NotificationSources, and nothing is kept
 * between calls.
 */
#include "mail/notification_composer.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "device/command_target.hpp"
#include "model/ata_text.hpp"
#include "model/drive_state.hpp"
#include "model/smart_verdict.hpp"
#include "model/status_text.hpp"

namespace raid::mail {

namespace {

using model::DriveState;
using model::InfoRecord;
using model::StatusSector;
namespace status = model::status;
namespace info = model::info;

// The first line, after "Device" and the enclosure's number.
struct EventLine {
    MailEventKind kind;
    // {0}: the enclosure's number, {1}: the drive, {2}: the drive's SMART verdict in words
    std::string_view format;
};
// Formatted with fmt::runtime; the {1} placeholder prints the drive argument as it is passed in. A
// kind missing from this table gets no event line, only the enclosure description.
constexpr std::array<EventLine, 6> kEventLines{{
    {MailEventKind::kHddFail, "Device{0} P{1} Hard Disk Drive fail."},
    {MailEventKind::kDeviceRemoved, "Device{0} RAID system fail."},
    {MailEventKind::kOverHeat, "Device{0} over heat."},
    {MailEventKind::kFanFail, "Device{0} fan fail."},
    {MailEventKind::kSmartError, "Device{0} {2}."},
    {MailEventKind::kSmartWarning, "Device{0} {2}."},
}};

// How each drive stands, by the first of its driveFlags bits that is set.
struct DriveStatusTexts {
    std::string_view absent;
    std::string_view present;  // followed by the link speed name and ")"
    std::string_view failed;
    std::string_view inserted;
};
// Indexed by drive: 0 for HDD1, 1 for HDD2.
constexpr std::array<DriveStatusTexts, 2> kDriveStatusTexts{{
    {"  HDD1 is absent. ", "  HDD1 is present.(SATA", "  HDD1 was failed, Capacity too small.",
     "HDD1 was inserted."},
    {"  HDD2 is absent. ", "  HDD2 is present.(SATA", "  HDD2 was failed, Capacity too small.",
     "HDD2 was inserted."},
}};

// Indexed by the masked link speed code. Code 0 has no name.
constexpr std::array<std::string_view, 4> kLinkSpeedNames{"", "1.5G", "3G", "6G"};
constexpr unsigned kLinkSpeedMask = 0x0F;

// The firmware is shown by its bytes when it is no text.
constexpr std::size_t kFirmwareHexBytes = 6;

// Printable firmware text is un-swapped from ATA byte order. Otherwise the first 6 bytes are shown
// as 12 upper-case hex digits.
std::string FirmwareText(const InfoRecord& record) {
    const auto field = std::span(record).subspan(info::kFirmware, info::kFirmwareSize);
    if (model::AllPrintable(field)) {
        return model::UnswapAtaText(field);
    }
    std::string text;
    for (const std::uint8_t byte : field.first(kFirmwareHexBytes)) {
        text += fmt::format("{:02X}", byte);
    }
    return text;
}

void AppendDrive(std::vector<std::string>& lines, MailEventKind kind, const StatusSector& record,
                 int drive) {
    // The drive is used directly as an index into both tables, so it must be 0 or 1.
    const auto index = static_cast<std::size_t>(drive);
    const status::DriveFields& fields = status::kDrives[index];
    const DriveStatusTexts& texts = kDriveStatusTexts[index];
    // One flags byte holds the bits of both drives; DriveStateOf picks out this drive's state.
    const std::uint8_t flags = record[status::kDriveFlags];
    switch (model::DriveStateOf(flags, drive)) {
        case DriveState::kAbsent:
            lines.emplace_back(texts.absent);
            break;
        case DriveState::kInService: {
            // The shift moves this drive's code to the low bits, where LinkSpeedName masks it.
            // Code 2 gives "  HDD1 is present.(SATA3G)".
            const unsigned code = record[status::kLinkSpeeds] >> fields.link_speed_shift;
            lines.push_back(fmt::format("{}{})", texts.present, LinkSpeedName(code)));
            break;
        }
        case DriveState::kFailed:
            lines.emplace_back(texts.failed);
            break;
        case DriveState::kInserted:
            lines.emplace_back(texts.inserted);
            break;
        // An unknown state adds no status line, but the detail lines below can still follow.
        case DriveState::kUnknown:
            break;
    }
    // The failed drive is described even when it is gone: the lines say what to replace.
    const bool described = (flags & (fields.in_service_bit | fields.failed_bit)) != 0;
    // Detail lines are indented four spaces under the status line.
    if (kind == MailEventKind::kHddFail || described) {
        for (std::string& line : model::DriveDetailLines(record, drive, "    ")) {
            lines.push_back(std::move(line));
        }
    }
}

// "HDD2 SMART Error 05-Reallocated sector count (serial SD2K0A1B0002)" as the last read judged
// the drive; the kind's name alone when that is not known.
std::string SmartText(MailEventKind kind, std::size_t position, int drive,
                      const NotificationSources& sources) {
    // Falls back to e.g. "HDD2 " plus the kind's name when there are no SMART records or the last
    // read gave no verdict for the drive.
    if (sources.smart != nullptr) {
        if (const model::DriveSmart* read =
                model::KnownSmartDrive(*sources.smart, position, drive)) {
            return model::SmartAlertText(drive, *read);
        }
    }
    return fmt::format("HDD{} {}", drive + 1, KindInfo(kind).name);
}

std::vector<std::string> EventText(MailEventKind kind, std::size_t position, int drive,
                                   const NotificationSources& sources) {
    std::vector<std::string> lines;
    // Uses the smaller of the published count and the number of entries, so a count that is too
    // large never indexes past the entries.
    const std::size_t count = std::min(sources.devices.count, sources.devices.entries.size());
    if (position >= count) {
        return lines;
    }
    // The device number shown to the user counts from 1.
    const std::size_t number = position + 1;
    const auto event = std::find_if(kEventLines.begin(), kEventLines.end(),
                                    [&](const EventLine& line) { return line.kind == kind; });
    if (event != kEventLines.end()) {
        // SmartText runs for every kind in the table. Formats that do not use {2} simply ignore
        // its result.
        lines.push_back(fmt::format(fmt::runtime(event->format), number, drive,
                                    SmartText(kind, position, drive, sources)));
    }
    // The records slot is taken from the entry's bits under kEntryDriveMask.
    const std::size_t slot = sources.devices.entries[position] & device::kEntryDriveMask;
    if (slot >= model::kSlots) {
        return lines;  // no records kept for such an entry
    }
    const StatusSector& record = sources.records.status[slot];
    const InfoRecord& information = sources.records.information[slot];

    lines.push_back(fmt::format("Device{} information :", number));
    lines.push_back(
        "Model# " +
        model::DriveModelText(std::span(information).subspan(info::kModel, info::kModelSize)));
    lines.push_back(fmt::format("{}, F/W Rev. {}", model::RaidModeName(record[status::kRaidMode]),
                                FirmwareText(information)));
    lines.push_back("Configured Capacity : " +
                    model::CapacityWithSectors(record, status::kSystemCapacity));
    AppendDrive(lines, kind, record, 0);
    AppendDrive(lines, kind, record, 1);
    return lines;
}

}  // namespace

// For example 0x23 is masked to 3 and gives "6G". Codes 4 to 15 give an empty name.
std::string_view LinkSpeedName(unsigned code) {
    code &= kLinkSpeedMask;
    return code < kLinkSpeedNames.size() ? kLinkSpeedNames[code] : std::string_view();
}

std::optional<PendingNotification> ComposeNotification(MailEventKind kind, std::size_t position,
                                                       int drive,
                                                       const NotificationSources& sources) {
    // A suppressed kind gives nullopt. Every other kind gives a notification, even one with no
    // lines.
    if ((sources.suppressed_kinds & KindInfo(kind).suppression_bit) != 0) {
        return std::nullopt;
    }
    return PendingNotification{kind, EventText(kind, position, drive, sources)};
}

}  // namespace raid::mail
