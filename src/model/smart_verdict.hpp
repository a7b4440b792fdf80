#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/health_verdict.hpp"
#include "model/smart_attributes.hpp"
#include "model/smart_records.hpp"
#include "model/status_layout.hpp"

namespace raid::model {

// What a drive's SMART verdict is, once a whole read of the drive now in its bay judged it;
// nullopt while it is "not read yet" (or the drive is gone or out of service).
std::optional<SmartVerdict> KnownSmartVerdict(const DriveSmart& drive);

// The drive `drive` (0 or 1) of the enclosure at list position `position` when its verdict is
// known; nullptr otherwise, also for positions and drives that have no SMART records.
const DriveSmart* KnownSmartDrive(const SmartRecords& smart, std::size_t position, int drive);

// The attribute that decides a verdict: the first row of the highest level; 0 when every row is
// good.
std::uint8_t WorstSmartAttribute(std::span<const SmartAttributeRow> rows);

// Takes the thresholds read of a drive: `whole` when all of them arrived.
void TakeSmartThresholds(DriveSmart& drive, bool whole);
// Takes the data read of a drive in service whose serial number is `serial`. A whole read is
// judged (known once the thresholds are whole too); a partial one keeps the verdict of the last
// whole read.
void TakeSmartData(DriveSmart& drive, bool whole, std::string serial);
// Forgets the verdict of a bay, and whose it was: "not read yet".
void ForgetSmartVerdict(DriveSmart& drive);

// After a status refresh: forgets what was read of drive 0 or 1 (its verdict and blocks) when it
// is no longer in service or another drive (another serial number) is in its bay. True when
// something was forgotten.
bool FollowSmartDrive(DriveSmart& drive, const StatusSector& record, int index);

// "SMART Error 05-Reallocated sector count (serial SD2K0A1B0002)" for a drive with a known
// verdict (the attribute left out when none is below Good); Latin-1 as the serial.
std::string SmartFindingText(const DriveSmart& drive);
// The same after the drive, 0 or 1: "HDD2 SMART Error 05-Reallocated sector count (serial ...)".
std::string SmartAlertText(int index, const DriveSmart& drive);
// What a drive's SMART data say for the enclosure's verdict: `verdict` with the attribute that
// decided it named ("05-Reallocated sector count"), judged from the blocks as read.
SmartFinding SmartFindingOf(const DriveSmart& drive, SmartVerdict verdict);
// The findings of both drives of the enclosure at list position `position`, as the console last
// read them; a drive not read yet (or an enclosure past the first two) has none.
SmartFindings SmartFindingsOf(const SmartRecords& smart, std::size_t position);

}  // namespace raid::model
