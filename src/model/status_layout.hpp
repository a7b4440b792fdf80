#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace raid::model {

inline constexpr std::size_t kRecordSize = 512;

// The decoded status of one enclosure, one record per physical drive number.
using StatusSector = std::array<std::uint8_t, kRecordSize>;
// The controller-information answer of one enclosure as discovery keeps it.
using InfoRecord = std::array<std::uint8_t, kRecordSize>;
// A controller's 512-byte answer to a command.
using Answer = std::array<std::uint8_t, kRecordSize>;

// StatusSector fields (byte offsets; bytes not listed stay zero).
namespace status {
inline constexpr std::size_t kSlotNumber = 0;
inline constexpr std::size_t kValidMarker = 1;
inline constexpr std::size_t kHdd1StateCode = 30;
inline constexpr std::size_t kHdd2StateCode = 31;
inline constexpr std::size_t kRebuildStatus = 32;
inline constexpr std::size_t kControlFlags = 56;
inline constexpr std::size_t kRaidMode = 57;
inline constexpr std::size_t kHdd1Serial = 58;
inline constexpr std::size_t kHdd2Serial = 78;
inline constexpr std::size_t kSerialSize = 20;
inline constexpr std::size_t kSystemCapacity = 98;
inline constexpr std::size_t kCapacitySize = 6;
inline constexpr std::size_t kDriveFlags = 104;
inline constexpr std::size_t kActivityFlags = 105;
inline constexpr std::size_t kProgressPercent = 106;
// The fan and temperature alarms of sensorStatus are to be read only while this byte holds
// kSensorAlarmsValidValue. Nothing fills it today, so the alarms are never read.
inline constexpr std::size_t kSensorAlarmsValid = 108;
inline constexpr std::uint8_t kSensorAlarmsValidValue = 0x11;
inline constexpr std::size_t kScheduleInfo = 190;
inline constexpr std::size_t kScheduleInfoSize = 4;
inline constexpr std::size_t kHdd1Model = 256;
inline constexpr std::size_t kHdd1Capacity = 296;
inline constexpr std::size_t kHdd2Model = 302;
inline constexpr std::size_t kHdd2Capacity = 342;
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kSensorStatus = 348;
inline constexpr std::size_t kFanRpm = 349;
inline constexpr std::size_t kTemperature = 351;
// The SATA link speed of each drive, one nibble each (see DriveFields::link_speed_shift). Nothing
// fills it today, so it reads 0: no speed known.
inline constexpr std::size_t kLinkSpeeds = 357;

inline constexpr std::uint8_t kValid = 0xA0;
inline constexpr std::uint8_t kSensorsReported = 0xA0;
inline constexpr std::uint8_t kSensorsAbsent = 0xFF;
// sensorStatus: the top nibble says whether sensors are reported, the low bits are alarms.
inline constexpr std::uint8_t kSensorsMask = 0xF0;
inline constexpr std::uint8_t kFanFailedBit = 0x01;
inline constexpr std::uint8_t kOverHeatBit = 0x04;
inline constexpr std::uint8_t kBuzzerEnabledBit = 0x01;

// Where each drive's fields live in the record.
struct DriveFields {
    std::size_t state_code;
    std::size_t serial;
    std::size_t model;
    std::size_t capacity;
    std::uint8_t in_service_bit;
    std::uint8_t inserted_bit;
    std::uint8_t failed_bit;
    std::uint8_t absent_bit;
    std::uint8_t rebuild_target_bit;  // in activityFlags
    unsigned link_speed_shift;        // of the drive's nibble in kLinkSpeeds
};
inline constexpr std::array<DriveFields, 2> kDrives{{
    {kHdd1StateCode, kHdd1Serial, kHdd1Model, kHdd1Capacity, 0x02, 0x01, 0x08, 0x04, 0x01, 0},
    {kHdd2StateCode, kHdd2Serial, kHdd2Model, kHdd2Capacity, 0x20, 0x10, 0x80, 0x40, 0x02, 4},
}};
// Both drives are in service exactly when both in-service bits of driveFlags are set.
inline constexpr std::uint8_t kBothInService =
    kDrives[0].in_service_bit | kDrives[1].in_service_bit;
static_assert(kBothInService == 0x22);
// activityFlags: a rebuild is running, onto one drive or the other.
inline constexpr std::uint8_t kRebuildTargetBits =
    kDrives[0].rebuild_target_bit | kDrives[1].rebuild_target_bit;
static_assert(kRebuildTargetBits == 0x03);
// activityFlags bits that would say why a drive was failed; nothing fills them today, so a
// failed drive is logged as "Unmatched SSD".
inline constexpr std::uint8_t kMatchedDriveBit = 0x10;
inline constexpr std::uint8_t kCapacityTooSmallBit = 0x80;
static_assert((kRebuildTargetBits & (kMatchedDriveBit | kCapacityTooSmallBit)) == 0);
}  // namespace status

// Drive state codes of the drive-status answer, as copied into hdd1StateCode and hdd2StateCode.
inline constexpr std::uint8_t kStateInService = 0;
inline constexpr std::uint8_t kStateRebuildTarget = 1;
inline constexpr std::uint8_t kStateInserted = 6;
inline constexpr std::uint8_t kStateFailed = 9;
inline constexpr std::uint8_t kStateRebuildFailed = 18;

// InfoRecord fields: the controller-information answer, with discovery's two text patches.
namespace info {
inline constexpr std::size_t kFirmware = 46;
inline constexpr std::size_t kFirmwareSize = 8;
inline constexpr std::size_t kModel = 54;
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kSensorsValid1 = 124;
inline constexpr std::size_t kSensorsValid2 = 125;
inline constexpr std::size_t kTemperature = 127;
inline constexpr std::size_t kFanHigh = 128;
inline constexpr std::size_t kFanLow = 129;
inline constexpr std::size_t kBuzzer = 130;
inline constexpr std::size_t kSchedulePeriod = 131;
inline constexpr std::size_t kScheduleTimeLeftHigh = 132;
inline constexpr std::size_t kScheduleTimeLeftLow = 133;
inline constexpr std::size_t kScheduleSupport = 134;
inline constexpr std::size_t kScheduleWeeksLeft = 135;
inline constexpr std::size_t kPresets = 136;
inline constexpr std::size_t kPresetCount = 3;
inline constexpr std::size_t kVolumeCapacity = 200;

inline constexpr std::uint8_t kBuzzerEnabled = 0x5A;
inline constexpr std::uint8_t kBuzzerControllableMask = 0xF0;
inline constexpr std::uint8_t kBuzzerControllable = 0x50;
inline constexpr std::uint8_t kScheduleSupportMask = 0xE0;
inline constexpr std::uint8_t kScheduleSupported = 0xA0;
inline constexpr std::uint8_t kScheduleStepMask = 0x1F;
}  // namespace info

// The controller's answers to the three status commands.
namespace answer {
// Controller information: the firmware text and the enclosure's model text.
inline constexpr std::size_t kFirmware = 88;  // info::kFirmwareSize bytes, moved to info::kFirmware
inline constexpr std::size_t kModel = 160;
// Drive status.
inline constexpr std::size_t kModeByte = 80;
inline constexpr std::array<std::size_t, 2> kPortBlocks{84, 160};
inline constexpr std::size_t kPortState = 0;
inline constexpr std::size_t kPortModel = 4;
inline constexpr std::size_t kPortSerial = 44;
inline constexpr std::size_t kPortCapacity = 70;  // 6 bytes, most significant first
// Rebuild status.
inline constexpr std::size_t kRebuildStatus = 84;
inline constexpr std::size_t kRebuildTotal = 94;      // 6 bytes, most significant first
inline constexpr std::size_t kRebuildPosition = 119;  // 5 bytes, most significant first
}  // namespace answer

// Stored RAID mode codes.
inline constexpr std::uint8_t kModeStriping = 0;
inline constexpr std::uint8_t kModeMirroring = 1;
inline constexpr std::uint8_t kModeNraid = 2;
inline constexpr std::uint8_t kModeJbod = 3;
inline constexpr std::uint8_t kModeBypass = 63;

// Rebuild status values.
inline constexpr std::uint8_t kRebuildNone = 0;
inline constexpr std::uint8_t kRebuildRunning = 2;
inline constexpr std::uint8_t kRebuildFailed = 3;

// Little-endian numbers of the records and big-endian ones of the answers.
std::uint64_t ReadLittleEndian(const std::array<std::uint8_t, kRecordSize>& bytes,
                               std::size_t offset, std::size_t size);
void WriteLittleEndian(std::array<std::uint8_t, kRecordSize>& bytes, std::size_t offset,
                       std::size_t size, std::uint64_t value);
std::uint64_t ReadBigEndian(const std::array<std::uint8_t, kRecordSize>& bytes, std::size_t offset,
                            std::size_t size);

}  // namespace raid::model
