#include "events/event_engine.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "device/command_target.hpp"
#include "events/date_stamp.hpp"
#include "events/device_list_comparison.hpp"
#include "model/ata_text.hpp"
#include "model/drive_state.hpp"
#include "model/health_verdict.hpp"
#include "model/smart_attribute_names.hpp"
#include "model/smart_verdict.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"

namespace raid::events {

namespace {

using model::StatusSector;
namespace status = model::status;

constexpr std::uint8_t kNone = 0xFF;        // no drive flags or progress logged yet
constexpr std::uint8_t kDoneProgress = 99;  // a rebuild logged up to here ended as done

using model::DriveState;
using model::DriveStateOf;
using model::IsDown;

// The notification and the day log line's priority of each SMART verdict worth telling.
struct SmartAlert {
    model::SmartVerdict verdict;
    MailEventKind kind;
    model::LinePriority priority;
};
constexpr std::array<SmartAlert, 2> kSmartAlerts{{
    {model::SmartVerdict::kWarning, MailEventKind::kSmartWarning, model::LinePriority::kWarning},
    {model::SmartVerdict::kError, MailEventKind::kSmartError, model::LinePriority::kError},
}};

// The alarms of the controller and the notification each one raises.
struct SensorAlert {
    bool model::SensorAlarms::*alarm;
    MailEventKind kind;
};
constexpr std::array<SensorAlert, 2> kSensorAlerts{{
    {&model::SensorAlarms::fan_failed, MailEventKind::kFanFail},
    {&model::SensorAlarms::overheated, MailEventKind::kOverHeat},
}};

// The texts that differ between the two drives. Each ends just before the state code.
struct DriveTexts {
    // Header block.
    std::string_view absent;
    std::string_view absent_model;
    std::string_view present;
    std::string_view rebuild_failure;
    bool rebuild_failure_stamped;
    std::string_view matched;
    std::string_view too_small;
    std::string_view unmatched;
    bool match_lines_add_up;  // the first drive may get two match lines, the second one
    std::string_view inserted;
    // Events, after "D" and the device number.
    std::string_view removed;
    std::string_view initialized;
    std::string_view failed_rebuilding;
    std::string_view failed_other;
    std::string_view event_inserted;
};

constexpr std::array<DriveTexts, 2> kDriveTexts{{
    {"  HDD1 is absent. [", "    Model no.:", "  HDD1 is present.[",
     "  HDD1 was failed, Rebuilding failure. [", false, "  HDD1 was failed, Matched SSD, Reboot. [",
     "  HDD1 was failed, Capacity too small. [", "  HDD1 was failed, Unmatched SSD. [", true,
     "HDD1 was inserted. [", " HDD1 was removed, [", " HDD1 was initialized. [",
     " HDD1 was failed, Rebuilding failure, [", " HDD1 was failed, [", " HDD1 was inserted, ["},
    {"  HDD2 is absent. [", "    Model no.: ", "  HDD2 is present. [",
     "  HDD2 was failed, Rebuilding failure. [", true, "  HDD2 was failed, Matched SSD, Reboot. [",
     "  HDD2 was failed, Capacity too small. [", "  HDD2 was failed, Unmatched SSD. [", false,
     "HDD2 was inserted. [", " HDD2 was removed, [", " HDD2 was initialized, [",
     " HDD2 was failed, Rebuilding failure. [", " HDD2 was failed, Capacity too small. [",
     " HDD2 was inserted, ["},
}};

std::string Model(const StatusSector& record, const status::DriveFields& fields) {
    return model::DriveModelText(std::span(record).subspan(fields.model, status::kModelSize));
}

std::string Serial(const StatusSector& record, const status::DriveFields& fields) {
    return model::DriveSerialText(std::span(record).subspan(fields.serial, status::kSerialSize));
}

using model::CapacityWithSectors;

// What the device block says of a field whose read failed.
constexpr std::string_view kNotRead = "(could not be read)";
constexpr std::string_view kRaidModeNotRead = "RAID mode (could not be read)";

}  // namespace

void EventEngine::WriteEvents(std::uint8_t result_mask) {
    const std::size_t count = std::min(s_.devices.count, model::kPositions);
    const platform::LocalTime now = s_.clock.Now();
    stamp_ = DateStamp(now);
    const std::string name = DayLogFileName(now);
    const bool first_pass = s_.first_pass && s_.first_pass();
    FollowEnclosures(count);

    bool header_block = OpenDayLog(name, first_pass);
    bool take_drive_flags = false;
    if (first_pass) {
        day_log_.push_back(std::string(kSeparator));
        day_log_.push_back(fmt::format("{} has started from {}", s_.title, stamp_),
                           model::LinePriority::kNotice);
        header_block = true;
        take_drive_flags = true;
    } else if (s_.change_lines.pending) {
        day_log_.push_back(std::string(kSeparator));
        for (const model::ChangeLines::Line& line : s_.change_lines.lines) {
            day_log_.push_back(line.text + stamp_, line.priority);
        }
        s_.change_lines.lines.clear();
        s_.change_lines.pending = false;
        header_block = true;
        take_drive_flags = true;
    }
    if (take_drive_flags) {
        // The header shows the drives as they are; only later changes become events.
        for (std::size_t position = 0; position < count; ++position) {
            if (const StatusSector* record = RecordOf(position); record != nullptr) {
                logged_[position].drive_flags = (*record)[status::kDriveFlags];
            }
        }
        // Drives that are down already are no event, yet someone must hear of them.
        for (std::size_t position = 0; position < count; ++position) {
            if (RecordOf(position) != nullptr) {
                AlertDegraded(position);
            }
        }
    }

    bool changed = false;
    if (header_block) {
        for (std::size_t position = 0; position < count; ++position) {
            if ((result_mask >> position & 1U) != 0 && RecordOf(position) != nullptr) {
                AppendDeviceBlock(position);
            }
        }
        day_log_.push_back(std::string(kSeparator));
        changed = true;
    }

    for (std::size_t position = 0; position < count; ++position) {
        if ((result_mask >> position & 1U) != 0 && RecordOf(position) != nullptr) {
            if (!header_block && AppendDriveEvents(position)) {
                changed = true;
            }
            if (AppendRebuildEvents(position)) {
                changed = true;
            }
            AlertSensors(position);
            if (AppendSmartEvents(position)) {
                changed = true;
            }
        }
        if (!s_.other_lines.empty()) {
            for (std::string& line : s_.other_lines) {
                day_log_.push_back(std::move(line), model::LinePriority::kNotice);
            }
            s_.other_lines.clear();
            changed = true;
        }
    }

    if (changed) {
        unsaved_ = true;
    }
    if (unsaved_ && file_read_) {
        SaveDayLog();
    }
}

// Makes the day log that of the file `name`. Returns whether a header block is due because
// the file is new.
bool EventEngine::OpenDayLog(const std::string& name, bool first_pass) {
    if (s_.store.Exists(name)) {
        if (name != day_log_name_ || !file_read_) {
            LoadDayLog(name);
        }
        return false;
    }
    if (name == day_log_name_ && unsaved_) {
        // Today's file is missing only because writing it failed (or an unreadable file went
        // away): the day log still holds today's lines, which will now be written.
        file_read_ = true;
        return false;
    }
    // The first run of a day, or today's file was deleted: the log starts anew.
    LeaveDayLog();
    day_log_name_ = name;
    file_read_ = true;
    if (!first_pass) {
        day_log_.push_back(std::string(kSeparator));
    }
    return true;
}

void EventEngine::LoadDayLog(const std::string& name) {
    if (name != day_log_name_) {
        // Another day's file that is there already (the clock was changed): its content
        // replaces the day log instead of being written over with the other day's lines.
        LeaveDayLog();
        day_log_name_ = name;
    }
    std::vector<std::string> lines;
    std::string error;
    if (!s_.store.Load(name, lines, error)) {
        file_read_ = false;
        log_file_failed_ = true;
        if (!read_failure_reported_) {
            Report(error +
                   "; new events are kept in memory, and the file is not written until it can "
                   "be read");
            read_failure_reported_ = true;
        }
        return;
    }
    read_failure_reported_ = false;
    file_read_ = true;
    // Lines logged while the file could not be read follow its content.
    day_log_.PutInFront(std::move(lines));
}

// Empties the day log before it turns to another file, with a last try to write the lines
// its own file lacks.
void EventEngine::LeaveDayLog() {
    if (unsaved_ && file_read_) {
        SaveDayLog();
    }
    day_log_.clear();
    unsaved_ = false;
}

void EventEngine::SaveDayLog() {
    std::string error;
    if (s_.store.Save(day_log_name_, day_log_.lines(), error)) {
        unsaved_ = false;
        write_failure_reported_ = false;
        return;
    }
    log_file_failed_ = true;
    if (!write_failure_reported_) {
        Report(error + "; the events are kept in memory and written again at the next run");
        write_failure_reported_ = true;
    }
}

void EventEngine::Report(std::string text) const {
    if (s_.report) {
        s_.report(std::move(text));
    }
}

const StatusSector* EventEngine::RecordOf(std::size_t position) const {
    const std::size_t slot = s_.devices.entries[position] & device::kEntryDriveMask;
    return slot < model::kSlots ? &s_.records.status[slot] : nullptr;
}

const model::InfoRecord* EventEngine::InfoOf(std::size_t position) const {
    const std::size_t slot = s_.devices.entries[position] & device::kEntryDriveMask;
    return slot < model::kSlots ? &s_.records.information[slot] : nullptr;
}

void EventEngine::AppendDeviceBlock(std::size_t position) {
    const StatusSector& record = *RecordOf(position);
    const model::InfoRecord& info = *InfoOf(position);
    // A field whose read failed is said to be unknown, never written from the record's stale
    // or zero bytes.
    const std::uint8_t unknown = model::UnknownParts(s_.records.runtime.at(position).reads);
    const auto known = [unknown](std::uint8_t part) { return (unknown & part) == 0; };
    day_log_.push_back(fmt::format("Device{} information :", position + 1));
    day_log_.push_back("Model# " + model::DriveModelText(std::span(info).subspan(
                                       model::info::kModel, model::info::kModelSize)));
    day_log_.push_back(fmt::format("{}, F/W Rev. {}",
                                   known(model::shown::kMode)
                                       ? model::RaidModeName(record[status::kRaidMode])
                                       : std::string_view(kRaidModeNotRead),
                                   model::InfoFirmwareText(info)));
    day_log_.push_back("Configured Capacity : " +
                       (known(model::shown::kCapacity)
                            ? CapacityWithSectors(record, status::kSystemCapacity)
                            : std::string(kNotRead)));
    day_log_.push_back(known(model::shown::kRebuild)
                           ? fmt::format("RAID Status : 0x{:02X}", record[status::kRebuildStatus])
                           : fmt::format("RAID Status : {}", kNotRead));
    if (!known(model::shown::kDrives)) {
        for (int drive = 0; drive < 2; ++drive) {
            day_log_.push_back(fmt::format("  HDD{} {}", drive + 1, kNotRead));
        }
        return;
    }
    AppendDriveBlock(record, 0);
    AppendDriveBlock(record, 1);
}

void EventEngine::AppendDriveBlock(const StatusSector& record, int drive) {
    const status::DriveFields& fields = status::kDrives[static_cast<std::size_t>(drive)];
    const DriveTexts& texts = kDriveTexts[static_cast<std::size_t>(drive)];
    const std::uint8_t code = record[fields.state_code];
    const auto line = [&](std::string_view text) { return fmt::format("{}{:02X}] ", text, code); };

    switch (DriveStateOf(record, drive)) {
        case DriveState::kAbsent: {
            day_log_.push_back(line(texts.absent));
            const std::string serial = Serial(record, fields);
            if (!serial.empty()) {
                day_log_.push_back(std::string(texts.absent_model) + Model(record, fields));
                day_log_.push_back("    Serial no.: \"" + serial + "\"");
                day_log_.push_back("    Capacity : " +
                                   CapacityWithSectors(record, fields.capacity));
            }
            break;
        }
        case DriveState::kInService:
            day_log_.push_back(line(texts.present));
            AppendDriveLines(record, drive, "    ");
            break;
        case DriveState::kFailed: {
            // A drive that is down when the block is written: an error, not only a description.
            if (code == model::kStateRebuildFailed) {
                day_log_.push_back(line(texts.rebuild_failure) +
                                       (texts.rebuild_failure_stamped ? stamp_ : std::string()),
                                   model::LinePriority::kError);
            }
            const std::uint8_t activity = record[status::kActivityFlags];
            const bool matched = (activity & status::kMatchedDriveBit) != 0;
            const std::string_view why =
                (activity & status::kCapacityTooSmallBit) != 0 ? texts.too_small : texts.unmatched;
            if (matched) {
                day_log_.push_back(line(texts.matched), model::LinePriority::kError);
            }
            if (!matched || texts.match_lines_add_up) {
                day_log_.push_back(line(why), model::LinePriority::kError);
            }
            AppendDriveLines(record, drive, "    ");
            break;
        }
        case DriveState::kInserted:
            day_log_.push_back(line(texts.inserted));
            break;
        case DriveState::kUnknown:
            break;
    }
}

// The model, serial and capacity lines of a drive.
void EventEngine::AppendDriveLines(const StatusSector& record, int drive, std::string_view indent) {
    for (std::string& line : model::DriveDetailLines(record, drive, indent)) {
        day_log_.push_back(std::move(line));
    }
}

bool EventEngine::AppendDriveEvents(std::size_t position) {
    const StatusSector& record = *RecordOf(position);
    Logged& logged = logged_[position];
    const std::uint8_t flags = record[status::kDriveFlags];
    if (flags == logged.drive_flags) {
        return false;
    }
    const std::uint8_t old_flags = logged.drive_flags == kNone ? 0 : logged.drive_flags;
    logged.drive_flags = flags;
    AppendDriveEvent(position, record, 0, old_flags);
    AppendDriveEvent(position, record, 1, old_flags);
    return true;
}

void EventEngine::AppendDriveEvent(std::size_t position, const StatusSector& record, int drive,
                                   std::uint8_t old_flags) {
    const status::DriveFields& fields = status::kDrives[static_cast<std::size_t>(drive)];
    const DriveTexts& texts = kDriveTexts[static_cast<std::size_t>(drive)];
    const std::uint8_t code = record[fields.state_code];
    const auto line = [&](std::string_view text) {
        return fmt::format("D{}{}{:02X}] {}", position + 1, text, code, stamp_);
    };

    const DriveState state = DriveStateOf(record, drive);
    const DriveState old_state = DriveStateOf(old_flags, drive);
    const bool changed = old_state != state;
    if (!IsDown(state)) {
        alerts_[position]->drive_failure_told[static_cast<std::size_t>(drive)] = false;
    }
    switch (state) {
        case DriveState::kAbsent:
            if (changed) {
                day_log_.push_back(line(texts.removed), model::LinePriority::kError);
                AlertDriveFailure(position, drive, old_state);
            }
            break;
        case DriveState::kInService:
            if (changed) {
                day_log_.push_back(line(texts.initialized), model::LinePriority::kNotice);
                AppendDriveLines(record, drive, "  ");
                // A drive taken into service gets its SMART thresholds read again.
                s_.requests.fetch_or(model::kRequestSmartThresholds);
            }
            break;
        case DriveState::kFailed:
            if (changed) {
                day_log_.push_back(line(code == model::kStateRebuildFailed ? texts.failed_rebuilding
                                                                           : texts.failed_other),
                                   model::LinePriority::kCritical);
                AlertDriveFailure(position, drive, old_state);  // its line is the one above
                AppendDriveLines(record, drive, "  ");
            }
            break;
        case DriveState::kInserted:
            if (changed) {
                day_log_.push_back(line(texts.event_inserted), model::LinePriority::kNotice);
            }
            break;
        case DriveState::kUnknown:
            break;
    }
}

bool EventEngine::AppendRebuildEvents(std::size_t position) {
    const StatusSector& record = *RecordOf(position);
    Logged& logged = logged_[position];
    const std::uint8_t activity = record[status::kActivityFlags];
    const std::size_t number = position + 1;

    if ((activity & status::kRebuildTargetBits) != 0) {
        const std::uint8_t progress = record[status::kProgressPercent];
        if (logged.progress != kNone && logged.progress == progress) {
            return false;
        }
        logged.progress = progress;
        // Bit 0: the first drive is the target, rebuilt from the second.
        const bool to_first = (activity & status::kDrives[0].rebuild_target_bit) != 0;
        logged.rebuild_direction = to_first ? 0 : 1;
        day_log_.push_back(
            fmt::format("D{} {} {}%, {}", number, to_first ? "HDD2 --> HDD1" : "HDD1 --> HDD2",
                        progress, stamp_),
            model::LinePriority::kNotice);
        return true;
    }

    if (logged.progress == kNone) {
        return false;
    }
    // The rebuild being logged has ended.
    const std::uint8_t last = logged.progress;
    logged.progress = kNone;
    if (record[status::kRebuildStatus] == model::kRebuildFailed) {
        // The controller gave the rebuild up. A target that is down has its own alert.
        const int target = logged.rebuild_direction;
        if (!IsDown(DriveStateOf(record, target))) {
            AlertFacts facts = DriveFacts(position, target);
            facts.old_state = "rebuilding";
            facts.new_state = "rebuild failed";
            s_.notifier.RaiseAlert(facts);
        }
    }
    if ((record[status::kDriveFlags] & status::kBothInService) != status::kBothInService) {
        return false;  // it ended with a drive out of service: the drive events tell
    }
    if (last == kDoneProgress) {
        day_log_.push_back(
            fmt::format("D{} {} Done, {}", number,
                        logged.rebuild_direction == 1 ? "HDD1 --> HDD2" : "HDD2 --> HDD1", stamp_),
            model::LinePriority::kNotice);
    } else {
        day_log_.push_back(fmt::format("D{} HDD1 OK, HDD2 OK, {}", number, stamp_),
                           model::LinePriority::kNotice);
    }
    return true;
}

// The alerts follow each enclosure to its position in the list; an enclosure that was not listed
// at the last run starts with nothing told.
void EventEngine::FollowEnclosures(std::size_t count) {
    std::array<std::optional<Alerts>, model::kPositions> followed;
    for (std::size_t position = 0; position < count; ++position) {
        const model::InfoRecord* info = InfoOf(position);
        if (info == nullptr) {
            continue;
        }
        const std::uint32_t entry = s_.devices.entries[position];
        const auto known = std::find_if(alerts_.begin(), alerts_.end(), [&](const auto& alerts) {
            return alerts && events::SameEnclosure(alerts->entry, alerts->info, entry, *info);
        });
        followed[position] = known != alerts_.end() ? **known : Alerts{entry, *info, {}, {}, {}};
    }
    alerts_ = followed;
}

// One "Hard Disks Fail" for an enclosure with failed or absent drives not told of yet, naming
// the first of them.
void EventEngine::AlertDegraded(std::size_t position) {
    const StatusSector& record = *RecordOf(position);
    Alerts& alerts = *alerts_[position];
    std::optional<int> untold;
    for (int drive = 0; drive < 2; ++drive) {
        const auto index = static_cast<std::size_t>(drive);
        if (!IsDown(DriveStateOf(record, drive))) {
            alerts.drive_failure_told[index] = false;
        } else if (!alerts.drive_failure_told[index] && !untold) {
            untold = drive;
        }
    }
    if (!untold) {
        return;
    }
    AlertFacts facts = DriveFacts(position, *untold);
    facts.old_state = model::DriveStateWord(DriveState::kUnknown);
    s_.notifier.RaiseAlert(facts);
    for (int drive = 0; drive < 2; ++drive) {
        const auto index = static_cast<std::size_t>(drive);
        if (IsDown(DriveStateOf(record, drive))) {
            alerts.drive_failure_told[index] = true;
        }
    }
}

// "Fan Fail" and "Over Heat" when the alarm is raised; not again until it has been cleared.
void EventEngine::AlertSensors(std::size_t position) {
    const model::SensorAlarms now = model::ReadSensorAlarms(*RecordOf(position));
    model::SensorAlarms& before = alerts_[position]->sensors;
    for (const SensorAlert& alert : kSensorAlerts) {
        if (now.*alert.alarm && !(before.*alert.alarm)) {
            AlertFacts facts;
            facts.kind = alert.kind;
            facts.position = position;
            facts.old_state = "normal";
            facts.new_state = "alarm";
            s_.notifier.RaiseAlert(facts);
        }
    }
    before = now;
}

// A drive that went down: one "Hard Disks Fail" per spell, so a failed drive that is then
// pulled out is not told of twice.
void EventEngine::AlertDriveFailure(std::size_t position, int drive, DriveState old_state) {
    bool& told = alerts_[position]->drive_failure_told[static_cast<std::size_t>(drive)];
    if (told) {
        return;
    }
    AlertFacts facts = DriveFacts(position, drive);
    facts.old_state = model::DriveStateWord(old_state);
    facts.line = day_log_.lines().empty() ? std::string() : day_log_.lines().back();
    s_.notifier.RaiseAlert(facts);
    told = true;
}

// The facts of a "Hard Disks Fail" for `drive` as the enclosure's record shows it now.
AlertFacts EventEngine::DriveFacts(std::size_t position, int drive) const {
    const StatusSector& record = *RecordOf(position);
    AlertFacts facts;
    facts.kind = MailEventKind::kHddFail;
    facts.position = position;
    facts.drive = drive;
    facts.serial =
        model::TrimmedField(Serial(record, status::kDrives[static_cast<std::size_t>(drive)]));
    facts.new_state = model::DriveStateWord(DriveStateOf(record, drive));
    return facts;
}

// A day log line and a notification for each drive whose SMART verdict turned worse than what was
// told of it.
bool EventEngine::AppendSmartEvents(std::size_t position) {
    if (position >= model::kSmartEnclosures) {
        return false;  // no SMART is read of it
    }
    bool appended = false;
    for (std::size_t drive = 0; drive < model::kSmartDrives; ++drive) {
        const model::DriveSmart& read = s_.smart.drives[position][drive];
        const std::optional<model::SmartVerdict> verdict = model::KnownSmartVerdict(read);
        if (!verdict) {
            continue;  // not read yet: nothing is known to tell
        }
        Alerts::SmartTold& told = alerts_[position]->smart[drive];
        if (told.serial != read.serial) {
            told = {read.serial, model::SmartVerdict::kGood};  // another drive: nothing told yet
        }
        const auto alert = std::find_if(kSmartAlerts.begin(), kSmartAlerts.end(),
                                        [&](const SmartAlert& a) { return a.verdict == *verdict; });
        if (*verdict > told.verdict && alert != kSmartAlerts.end()) {
            day_log_.push_back(
                fmt::format("D{} {}, {}", position + 1,
                            model::SmartAlertText(static_cast<int>(drive), read), stamp_),
                alert->priority);
            AlertFacts facts;
            facts.kind = alert->kind;
            facts.position = position;
            facts.drive = static_cast<int>(drive);
            facts.serial = read.serial;
            facts.attribute = read.worst_attribute != 0
                                  ? model::SmartAttributeLabel(read.worst_attribute)
                                  : std::string();
            facts.old_state = model::SmartVerdictWord(told.verdict);
            facts.new_state = model::SmartVerdictWord(*verdict);
            facts.line = day_log_.lines().back();
            s_.notifier.RaiseAlert(facts);
            appended = true;
        }
        told.verdict = *verdict;
    }
    return appended;
}

}  // namespace raid::events
