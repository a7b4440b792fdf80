#pragma once

#include "model/status_decoder.hpp"
#include "model/status_layout.hpp"
#include "model/status_text.hpp"

namespace raid::fuzz {

// Everything the console shows of a decoded status record: what a decoder leaves there must
// be safe to turn into texts.
inline void ShowStatusRecord(const model::StatusSector& record) {
    for (int drive = 0; drive < 2; ++drive) {
        (void)model::DriveDetailLines(record, drive, "  ");
        (void)model::DriveStateText(record, drive);
    }
    (void)model::RaidModeName(record[model::status::kRaidMode]);
    (void)model::RebuildStatusText(record[model::status::kRebuildStatus]);
    (void)model::CapacityWithSectors(record, model::status::kSystemCapacity);
    (void)model::ReadSensorAlarms(record);
}

}  // namespace raid::fuzz
