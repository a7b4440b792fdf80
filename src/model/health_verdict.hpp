#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/status_layout.hpp"
#include "model/status_reads.hpp"

namespace raid::model {

// An enclosure's state in one line: "Healthy", "Degraded: HDD2 failed (serial WD-123)",
// "Rebuilding: 42 %" or "Unknown: the drive status could not be read". `health` is the stable
// word of the JSON output: "healthy", "degraded", "rebuilding" or "unknown".
struct HealthVerdict {
    std::string_view health;
    std::string text;  // Latin-1, as the enclosure's texts in it
};

HealthVerdict JudgeHealth(const model::StatusSector& record, const model::StatusReads& reads);

// Whether the enclosure reports fan and temperature; nullopt when that is not known (the
// controller information was not read, or the fill that records it did not run).
std::optional<bool> SensorsReported(const model::StatusSector& record,
                                    const model::StatusReads& reads);

// A text field without its blank padding on either side, ended at its first zero byte.
std::string TrimmedField(std::string text);

// A drive's serial number as the record holds it, without padding.
std::string DriveSerialText(const model::StatusSector& record, int drive);

}  // namespace raid::model
