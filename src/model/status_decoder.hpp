#pragma once

#include "model/device_runtime.hpp"
#include "model/status_layout.hpp"
#include "model/status_reads.hpp"

namespace raid::model {

// The parts of a status record as readers show them, one bit each.
namespace shown {
inline constexpr std::uint8_t kMode = 0x01;
inline constexpr std::uint8_t kDrives = 0x02;    // each drive's state, model, serial, capacity
inline constexpr std::uint8_t kCapacity = 0x04;  // the volume capacity
inline constexpr std::uint8_t kRebuild = 0x08;   // rebuild status and progress
inline constexpr std::uint8_t kSensors = 0x10;   // fan speed and temperature
}  // namespace shown

// The parts of the record each read's decoding fills. The drive status also names the rebuild
// target and decides whether the rebuild status is read at all, and the volume capacity that
// discovery fills comes from the drives or, for a mirror, from the rebuild-status answer.
constexpr std::uint8_t PartsFilledBy(StatusRead read) {
    switch (read) {
        case StatusRead::kControllerInfo:
            return shown::kSensors;
        case StatusRead::kDriveStatus:
            return shown::kMode | shown::kDrives | shown::kCapacity | shown::kRebuild;
        case StatusRead::kRebuildStatus:
            return shown::kRebuild | shown::kCapacity;
    }
    return 0;
}

// The parts of the record that a failed read left without a current value.
constexpr std::uint8_t UnknownParts(const StatusReads& reads) {
    std::uint8_t parts = 0;
    for (const StatusReadCommand& command : kStatusReadCommands) {
        if (reads.Failed(command.read)) {
            parts |= PartsFilledBy(command.read);
        }
    }
    return parts;
}

// How a drive-status answer is taken in: by the periodic refresh, or by discovery, which first
// stamps the record and keeps the texts of drives that are only inserted out of it.
enum class DecodeForm { kRefresh, kDiscovery };

// Fills the mode, both drives' state codes, driveFlags and activityFlags, and the model, serial
// and capacity of each drive that is present. An absent drive keeps its last known texts.
void DecodeDriveStatus(const Answer& answer, DeviceRuntime& device, StatusSector& record,
                       DecodeForm form = DecodeForm::kRefresh, std::uint8_t slot = 0);

// Stores the rebuild status and, while a rebuild runs, its progress. Returns true when the
// rebuild is still running: the refresh of the device is then complete; otherwise the
// rebuild-active flag is cleared and the drive status is to be read next.
bool DecodeRebuildStatus(const Answer& answer, DeviceRuntime& device, StatusSector& record);

// Fan speed, temperature, the buzzer bit (for enclosures with buzzer control) and the schedule.
// The buzzer-refresh flag is cleared unless a buzzer setting is still waiting to be sent.
void DecodeControllerInfo(const Answer& answer, DeviceRuntime& device, StatusSector& record,
                          bool buzzer_setting_pending);

// The fan and temperature alarms of an enclosure.
struct SensorAlarms {
    bool fan_failed = false;
    bool overheated = false;
    friend bool operator==(const SensorAlarms&, const SensorAlarms&) = default;
};

// The alarms a record carries: none unless the enclosure reports its sensors and the alarms are
// marked valid. No answer of the controller is known to carry them, so no decoder fills them
// today and they stay clear; the rule is kept for a source that does.
SensorAlarms ReadSensorAlarms(const StatusSector& record);

// The rebuild progress, (position x 100) / total truncated; 0 when the total is 0 (nothing to
// divide by) and at most 100 when the controller reports a position past the total.
std::uint8_t RebuildPercent(std::uint64_t position, std::uint64_t total);

// The translation of the drive-status answer's mode byte into the stored mode code.
std::uint8_t StoredRaidMode(std::uint8_t answer_mode);

// Classifies a drive's state code into its driveFlags bit (0 first drive, 1 second drive).
std::uint8_t DriveFlagBit(std::uint8_t state_code, int drive);

// System capacity as discovery fills it: for a mirror the rebuild answer's total (when that
// answer was read); otherwise the volume capacity of the information block when the enclosure's
// model text came from it; otherwise twice the smaller drive.
void FillSystemCapacity(StatusSector& record, const InfoRecord& info, bool name_from_info,
                        const Answer* rebuild_answer);

}  // namespace raid::model
