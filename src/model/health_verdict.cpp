#include "model/health_verdict.hpp"

#include <vector>

#include <fmt/format.h>

#include "model/ata_text.hpp"
#include "model/drive_state.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"

namespace raid::model {

namespace {

namespace status = model::status;

// What is wrong with one drive, or nothing when it is in service.
std::string DriveProblem(const model::StatusSector& record, int drive) {
    const std::string name = fmt::format("HDD{}", drive + 1);
    switch (model::DriveStateOf(record, drive)) {
        case model::DriveState::kInService:
            return {};
        case model::DriveState::kFailed: {
            const std::string serial = DriveSerialText(record, drive);
            return serial.empty() ? name + " failed"
                                  : fmt::format("{} failed (serial {})", name, serial);
        }
        case model::DriveState::kInserted:
            return name + " inserted, not yet in service";
        case model::DriveState::kAbsent:
        case model::DriveState::kUnknown:
            break;
    }
    return name + " absent";
}

}  // namespace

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

HealthVerdict JudgeHealth(const model::StatusSector& record, const model::StatusReads& reads) {
    const std::uint8_t unknown = model::UnknownParts(reads);
    if ((unknown & model::shown::kDrives) != 0) {
        return {"unknown", "Unknown: the drive status could not be read"};
    }
    const bool rebuild_known = (unknown & model::shown::kRebuild) == 0;
    const std::uint8_t rebuild = record[status::kRebuildStatus];
    if (rebuild_known && rebuild == model::kRebuildRunning) {
        return {"rebuilding", fmt::format("Rebuilding: {} %", record[status::kProgressPercent])};
    }
    std::vector<std::string> problems;
    for (int drive = 0; drive < 2; ++drive) {
        if (std::string problem = DriveProblem(record, drive); !problem.empty()) {
            problems.push_back(std::move(problem));
        }
    }
    if (rebuild_known && rebuild == model::kRebuildFailed) {
        problems.emplace_back("the rebuild failed");
    }
    if (!problems.empty()) {
        return {"degraded", fmt::format("Degraded: {}", fmt::join(problems, "; "))};
    }
    if (!rebuild_known) {
        return {"unknown", "Unknown: the rebuild status could not be read"};
    }
    return {"healthy", "Healthy"};
}

std::optional<bool> SensorsReported(const model::StatusSector& record,
                                    const model::StatusReads& reads) {
    namespace status = model::status;
    if ((model::UnknownParts(reads) & model::shown::kSensors) != 0) {
        return std::nullopt;
    }
    // Reported sensors may carry fan and temperature alarms in the low bits.
    const std::uint8_t sensor_status = record[status::kSensorStatus];
    if ((sensor_status & status::kSensorsMask) == status::kSensorsReported) {
        return true;
    }
    if (sensor_status == status::kSensorsAbsent) {
        return false;
    }
    return std::nullopt;
}

}  // namespace raid::model
