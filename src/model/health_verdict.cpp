/*
 * Turns an enclosure's status record, the outcome of its status reads and its two drives' SMART
 * findings into one HealthVerdict: a state, its word, a sentence, an action and a colour.
 * JudgeHealth makes its checks in a fixed order and returns at the first that applies: unreadable
 * drive status, running rebuild, drive or rebuild problems, unreadable rebuild status, then SMART
 * concerns. A degraded array therefore outranks an unreadable rebuild status, and SMART alone
 * raises only Attention. GoneVerdict and SensorsReported serve the removed-enclosure and sensor
 * readouts.
 */
#include "model/health_verdict.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "model/ata_text.hpp"
#include "model/drive_state.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"

namespace raid::model {

namespace {

namespace status = model::status;

// The colour of each state, in the order of Health; an attention that is a SMART error is red.
constexpr std::array<HealthTone, kHealthWords.size()> kTones{
    HealthTone::kGreen, HealthTone::kYellow, HealthTone::kYellow,
    HealthTone::kRed,   HealthTone::kGrey,   HealthTone::kGrey};

// The word and the tone are looked up by the state's index, so kHealthWords and kTones must keep
// the order of Health.
HealthVerdict Verdict(Health state, std::string text, std::string action) {
    return {state, HealthWord(state), std::move(text), std::move(action),
            kTones[static_cast<std::size_t>(state)]};
}

std::string DriveName(int drive) {
    return fmt::format("HDD{}", drive + 1);
}

// "HDD2 (serial WD-123)", or "HDD2" when the record holds no serial.
std::string DriveWithSerial(const model::StatusSector& record, int drive) {
    const std::string serial = DriveSerialText(record, drive);
    return serial.empty() ? DriveName(drive)
                          : fmt::format("{} (serial {})", DriveName(drive), serial);
}

// What is wrong with one drive, or nothing when it is in service.
std::string DriveProblem(const model::StatusSector& record, int drive) {
    switch (model::DriveStateOf(record, drive)) {
        case model::DriveState::kInService:
            return {};
        case model::DriveState::kFailed: {
            const std::string serial = DriveSerialText(record, drive);
            return serial.empty() ? DriveName(drive) + " failed"
                                  : fmt::format("{} failed (serial {})", DriveName(drive), serial);
        }
        case model::DriveState::kInserted:
            return DriveName(drive) + " inserted, not yet in service";
        // An undecoded record reads as absent, so the sentence never says unknown.
        case model::DriveState::kAbsent:
        case model::DriveState::kUnknown:
            break;
    }
    return DriveName(drive) + " absent";
}

// What to do about the first drive that is down: a mirror still holds the data on the other
// drive, other modes have lost what was on it.
std::string DegradedAction(const model::StatusSector& record, bool rebuild_failed) {
    const bool mirror = record[status::kRaidMode] == model::kModeMirroring;
    const std::string_view why = mirror ? "the array has no redundancy"
                                        : "without a mirror its data cannot be rebuilt: "
                                          "restore them from a backup";
    // HDD1 is checked before HDD2, so an absent HDD1 is named before a failed HDD2.
    for (int drive = 0; drive < 2; ++drive) {
        switch (model::DriveStateOf(record, drive)) {
            case model::DriveState::kFailed:
                return fmt::format("Replace {}: {}", DriveWithSerial(record, drive), why);
            case model::DriveState::kAbsent:
            case model::DriveState::kUnknown:
                return fmt::format("Put a drive into the {} bay: {}", DriveName(drive), why);
            case model::DriveState::kInserted:
                return fmt::format("Wait while the enclosure takes {} into service",
                                   DriveName(drive));
            case model::DriveState::kInService:
                break;
        }
    }
    // This is reached only when both drives are in service; from JudgeHealth, that means the
    // rebuild failed.
    return rebuild_failed ? "Replace the drive that was being rebuilt; the enclosure then rebuilds "
                            "it again"
                          : std::string();
}

// The SMART warnings and errors of the drives in service: "HDD2 SMART Error, 05-Reallocated
// sector count (serial WD-123)". A drive not in service has no verdict that counts.
struct SmartConcerns {
    std::vector<std::string> lines;
    // It stays -1 until the first concern sets it. A later drive replaces it only when its verdict
    // is strictly worse, so HDD1 wins a tie.
    int worst_drive = -1;
    SmartVerdict worst = SmartVerdict::kGood;
};

SmartConcerns SmartConcernsOf(const model::StatusSector& record, const SmartFindings& smart) {
    SmartConcerns concerns;
    for (int drive = 0; drive < 2; ++drive) {
        const std::optional<SmartFinding>& finding = smart[static_cast<std::size_t>(drive)];
        // A failed, absent or inserted drive adds no SMART line.
        if (!finding || finding->verdict == SmartVerdict::kGood ||
            model::DriveStateOf(record, drive) != model::DriveState::kInService) {
            continue;
        }
        const std::string serial = DriveSerialText(record, drive);
        std::string line =
            fmt::format("{} SMART {}", DriveName(drive), SmartVerdictWord(finding->verdict));
        if (!finding->attribute.empty()) {
            line += ", " + finding->attribute;
        }
        if (!serial.empty()) {
            line += fmt::format(" (serial {})", serial);
        }
        concerns.lines.push_back(std::move(line));
        if (concerns.worst_drive < 0 || finding->verdict > concerns.worst) {
            concerns.worst = finding->verdict;
            concerns.worst_drive = drive;
        }
    }
    return concerns;
}

}  // namespace

std::string_view HealthWord(Health state) {
    return kHealthWords[static_cast<std::size_t>(state)];
}

// Cuts at the first NUL, then strips spaces at both ends. A field of only spaces gives an empty
// string, which callers take as no serial.
std::string TrimmedField(std::string text) {
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string DriveSerialText(const model::StatusSector& record, int drive) {
    const auto& fields = status::kDrives[static_cast<std::size_t>(drive)];
    return TrimmedField(
        model::UnswapAtaText(std::span(record).subspan(fields.serial, status::kSerialSize)));
}

HealthVerdict JudgeHealth(const model::StatusSector& record, const model::StatusReads& reads,
                          const SmartFindings& smart) {
    constexpr std::string_view kCheckLink =
        "Check the enclosure's USB cable and power; should it last, power-cycle the enclosure";
    const std::uint8_t unknown = model::UnknownParts(reads);
    // With the drive status unreadable, no later check holds, so this gives Unknown even when
    // SMART or the rebuild state is known.
    if ((unknown & model::shown::kDrives) != 0) {
        return Verdict(Health::kUnknown, "Unknown: the drive status could not be read",
                       std::string(kCheckLink));
    }
    const bool rebuild_known = (unknown & model::shown::kRebuild) == 0;
    const std::uint8_t rebuild = record[status::kRebuildStatus];
    // A running rebuild outranks every problem. The text names each drive whose rebuild-target bit
    // is set, for example "Rebuilding: 40 %, onto HDD2".
    if (rebuild_known && rebuild == model::kRebuildRunning) {
        std::string text = fmt::format("Rebuilding: {} %", record[status::kProgressPercent]);
        const std::uint8_t activity = record[status::kActivityFlags];
        for (int drive = 0; drive < 2; ++drive) {
            if ((activity & status::kDrives[static_cast<std::size_t>(drive)].rebuild_target_bit) !=
                0) {
                text += fmt::format(", onto {}", DriveWithSerial(record, drive));
            }
        }
        return Verdict(Health::kRebuilding, std::move(text),
                       "Keep the enclosure connected and powered until the rebuild ends");
    }
    std::vector<std::string> problems;
    for (int drive = 0; drive < 2; ++drive) {
        if (std::string problem = DriveProblem(record, drive); !problem.empty()) {
            problems.push_back(std::move(problem));
        }
    }
    const bool rebuild_failed = rebuild_known && rebuild == model::kRebuildFailed;
    if (rebuild_failed) {
        problems.emplace_back("the rebuild failed");
    }
    SmartConcerns concerns = SmartConcernsOf(record, smart);
    if (!problems.empty()) {
        // SMART lines join the degraded text, but the action still concerns the first drive that
        // is down.
        problems.insert(problems.end(), concerns.lines.begin(), concerns.lines.end());
        return Verdict(Health::kDegraded, fmt::format("Degraded: {}", fmt::join(problems, "; ")),
                       DegradedAction(record, rebuild_failed));
    }
    // The rebuild status is checked only after drive faults, so a known fault reads as Degraded
    // rather than Unknown.
    if (!rebuild_known) {
        return Verdict(Health::kUnknown, "Unknown: the rebuild status could not be read",
                       std::string(kCheckLink));
    }
    if (!concerns.lines.empty()) {
        const std::string drive = DriveName(concerns.worst_drive);
        const bool error = concerns.worst == SmartVerdict::kError;
        HealthVerdict verdict = Verdict(
            Health::kAttention, fmt::format("Attention: {}", fmt::join(concerns.lines, "; ")),
            error ? fmt::format("Back up the data now and replace {}: it reports failing", drive)
                  : fmt::format("Keep the backup current and watch {}; replace it should this "
                                "worsen",
                                drive));
        // A SMART error turns the tone red, while the state stays Attention.
        if (error) {
            verdict.tone = HealthTone::kRed;
        }
        return verdict;
    }
    return Verdict(Health::kHealthy, "Healthy", {});
}

// Position counts from 0, so position 1 reads Device2.
HealthVerdict GoneVerdict(std::size_t position, int hour, int minute) {
    return Verdict(
        Health::kGone,
        fmt::format("Gone: Device{} was removed at {:02}:{:02}", position + 1, hour, minute),
        "Reconnect the enclosure (USB cable and power) to watch it again");
}

std::optional<bool> SensorsReported(const model::StatusSector& record,
                                    const model::StatusReads& reads) {
    if ((model::UnknownParts(reads) & model::shown::kSensors) != 0) {
        return std::nullopt;
    }
    // Reported sensors may carry fan and temperature alarms in the low bits.
    const std::uint8_t sensor_status = record[status::kSensorStatus];
    // Gives true when the masked bits match, whatever alarm bits are set. It gives false only for
    // the exact absent value, and nothing for any other value.
    if ((sensor_status & status::kSensorsMask) == status::kSensorsReported) {
        return true;
    }
    if (sensor_status == status::kSensorsAbsent) {
        return false;
    }
    return std::nullopt;
}

}  // namespace raid::model
