/*
 * Turns a drive's stored SMART blocks into verdicts and texts, and keeps each bay's verdict tied
 * to the drive that is actually in it. Reads arrive through TakeSmartThresholds and then
 * TakeSmartData. A verdict becomes known only when a whole data read is judged after whole
 * thresholds have arrived for the drive in the bay. After a status refresh, FollowSmartDrive
 * compares the bay's drive state and serial number with what was read, and wipes the bay through
 * ForgetSmartVerdict when they differ. KnownSmartDrive and SmartFindingsOf pass on only verdicts
 * that are known.
 */
#include "model/smart_verdict.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "model/drive_state.hpp"
#include "model/health_verdict.hpp"
#include "model/smart_attribute_names.hpp"

namespace raid::model {

// A stored overall of 16 gives Error, 1 gives Good (it is below 2), and 3 gives Warning.
std::optional<SmartVerdict> KnownSmartVerdict(const DriveSmart& drive) {
    if (!drive.overall_known) {
        return std::nullopt;
    }
    return SmartVerdictOf(drive.overall);
}

// A position past the first two enclosures, or a drive outside 0..1, returns nullptr instead of
// indexing outside the arrays.
const DriveSmart* KnownSmartDrive(const SmartRecords& smart, std::size_t position, int drive) {
    if (position >= kSmartEnclosures || drive < 0 ||
        static_cast<std::size_t>(drive) >= kSmartDrives) {
        return nullptr;
    }
    const DriveSmart& read = smart.drives[position][static_cast<std::size_t>(drive)];
    return read.overall_known ? &read : nullptr;
}

// The strict comparison keeps the first row of the highest level. Example: rows 0x05 at level 1,
// 0x0A at level 4 and 0x0B at level 4 give 0x0A.
std::uint8_t WorstSmartAttribute(std::span<const SmartAttributeRow> rows) {
    std::uint8_t level = kSmartLevelGood;
    std::uint8_t id = 0;
    for (const SmartAttributeRow& row : rows) {
        if (row.level > level) {
            level = row.level;
            id = row.id;
        }
    }
    return id;
}

// This judges the rows again from the stored blocks instead of using drive.worst_attribute. A Good
// verdict returns at once, with an empty attribute.
SmartFinding SmartFindingOf(const DriveSmart& drive, SmartVerdict verdict) {
    SmartFinding finding{verdict, {}};
    if (verdict == SmartVerdict::kGood) {
        return finding;
    }
    const std::uint8_t worst =
        WorstSmartAttribute(SmartAttributeRows(drive.data, drive.thresholds));
    // 0 means no row was above Good, so the attribute text stays empty.
    if (worst != 0) {
        finding.attribute = SmartAttributeLabel(worst);
    }
    return finding;
}

// A default SmartFindings holds two empty optionals, so a position past the first two returns "not
// read" for both drives.
SmartFindings SmartFindingsOf(const SmartRecords& smart, std::size_t position) {
    SmartFindings findings;
    if (position >= kSmartEnclosures) {
        return findings;
    }
    for (std::size_t drive = 0; drive < findings.size(); ++drive) {
        const DriveSmart& read = smart.drives[position][drive];
        if (const std::optional<SmartVerdict> verdict = KnownSmartVerdict(read)) {
            findings[drive] = SmartFindingOf(read, *verdict);
        }
    }
    return findings;
}

// This is the only place that sets the flag, and it never clears it; only ForgetSmartVerdict
// clears it.
void TakeSmartThresholds(DriveSmart& drive, bool whole) {
    // A thresholds read that failed in part keeps the parts of the earlier whole one.
    drive.thresholds_whole = drive.thresholds_whole || whole;
}

// Call order matters. If this runs before the thresholds are whole, overall is stored but stays
// unknown until the next whole data read.
void TakeSmartData(DriveSmart& drive, bool whole, std::string serial) {
    if (!whole) {
        return;  // the block mixes old and new parts; the last whole read still stands
    }
    const std::vector<SmartAttributeRow> rows = SmartAttributeRows(drive.data, drive.thresholds);
    drive.overall = SmartOverall(rows);
    drive.worst_attribute = WorstSmartAttribute(rows);
    drive.serial = std::move(serial);
    // Example: thresholds arrived partial, then data arrived whole. Overall and worst_attribute
    // are set, but overall_known stays false.
    drive.overall_known = drive.thresholds_whole;
}

// The data and thresholds blocks are left as they are; FollowSmartDrive clears them itself.
void ForgetSmartVerdict(DriveSmart& drive) {
    drive.overall = kSmartLevelGood;
    drive.overall_known = false;
    drive.worst_attribute = 0;
    drive.serial.clear();
    drive.thresholds_whole = false;
}

// A bay that holds nothing needs no forgetting. A bay is kept when its drive is in service and
// either no serial number was recorded or the serial number matches.
bool FollowSmartDrive(DriveSmart& drive, const StatusSector& record, int index) {
    const bool held = drive.overall_known || drive.thresholds_whole || !drive.serial.empty();
    if (!held) {
        return false;
    }
    if (DriveStateOf(record, index) == DriveState::kInService &&
        (drive.serial.empty() || drive.serial == DriveSerialText(record, index))) {
        return false;
    }
    // What was read belongs to a drive that is not in the bay, or not in service: the bay shows
    // what a read of a drive not in service leaves.
    ForgetSmartVerdict(drive);
    drive.data.fill(0);
    drive.thresholds.fill(0);
    // Marks the word as the no-drive code with the code flag set, so IsSectorFormatCode treats it
    // as a failed read.
    drive.sector_format = smart::kSectorFormatAbsent;
    drive.sector_format_code = true;
    return true;
}

// index is 0-based and shown 1-based: 1 becomes "HDD2".
std::string SmartAlertText(int index, const DriveSmart& drive) {
    return fmt::format("HDD{} {}", index + 1, SmartFindingText(drive));
}

// The verdict word comes from overall even when overall_known is false. The attribute label is
// added only when worst_attribute is not 0, and the serial number only when one is recorded.
std::string SmartFindingText(const DriveSmart& drive) {
    std::string text = fmt::format("SMART {}", SmartVerdictWord(SmartVerdictOf(drive.overall)));
    if (drive.worst_attribute != 0) {
        text += " " + SmartAttributeLabel(drive.worst_attribute);
    }
    if (!drive.serial.empty()) {
        text += fmt::format(" (serial {})", drive.serial);
    }
    return text;
}

}  // namespace raid::model
