#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/smart_attributes.hpp"
#include "model/status_layout.hpp"
#include "model/status_reads.hpp"

namespace raid::model {

// What an enclosure's state comes to, from best to worst for the data on it; an enclosure that
// was unplugged is gone, one whose state could not be read is unknown.
enum class Health : std::uint8_t { kHealthy, kAttention, kRebuilding, kDegraded, kUnknown, kGone };

// The colour a verdict is shown in: all is well, something to look at, act now, not known.
enum class HealthTone : std::uint8_t { kGreen, kYellow, kRed, kGrey };

// A drive's overall SMART verdict, once its SMART data arrived whole, with the attribute that
// decided it ("05-Reallocated sector count"; empty for a good drive).
struct SmartFinding {
    SmartVerdict verdict = SmartVerdict::kGood;
    std::string attribute;
};
// Per drive (HDD1 first): nothing while the drive's SMART data are not read yet.
using SmartFindings = std::array<std::optional<SmartFinding>, 2>;

// An enclosure's state in one line, what to do about it, and how it is coloured:
// "Degraded: HDD2 failed (serial WD-123)" / "Replace HDD2: the array has no redundancy".
// `health` is the stable word of the JSON output and the metrics: "healthy", "attention",
// "rebuilding", "degraded", "unknown" or "gone".
struct HealthVerdict {
    Health state = Health::kUnknown;
    std::string_view health;
    std::string text;    // Latin-1, as the enclosure's texts in it
    std::string action;  // empty when there is nothing to do
    HealthTone tone = HealthTone::kGrey;
};

// The one judgement of an enclosure, for every program and page: from its status record, how
// its status reads went, and its drives' SMART verdicts as far as they were read in full.
HealthVerdict JudgeHealth(const StatusSector& record, const StatusReads& reads,
                          const SmartFindings& smart = {});

// An enclosure at list position `position` that was unplugged at `hour`:`minute`.
HealthVerdict GoneVerdict(std::size_t position, int hour, int minute);

// The stable words of the states, in the order of Health.
inline constexpr std::array<std::string_view, 6> kHealthWords{"healthy",  "attention", "rebuilding",
                                                              "degraded", "unknown",   "gone"};
std::string_view HealthWord(Health state);

// Whether the enclosure reports fan and temperature; nullopt when that is not known (the
// controller information was not read, or the fill that records it did not run).
std::optional<bool> SensorsReported(const model::StatusSector& record,
                                    const model::StatusReads& reads);

// A text field without its blank padding on either side, ended at its first zero byte.
std::string TrimmedField(std::string text);

// A drive's serial number as the record holds it, without padding.
std::string DriveSerialText(const model::StatusSector& record, int drive);

}  // namespace raid::model
