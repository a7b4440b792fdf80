/*
 * Decodes a controller's answers into the enclosure's 512-byte status record and the device's
 * runtime flags. Small helpers read and write integers byte by byte, little- or big-endian.
 * DecodeDriveStatus writes the RAID mode, each drive's state code, flags, model, serial number and
 * capacity. DecodeRebuildStatus and DecodeControllerInfo add rebuild progress, fan, temperature,
 * buzzer and schedule bytes. FillSystemCapacity reads the mode, activity flags and drive
 * capacities that DecodeDriveStatus wrote, so it must run after it. ReadSensorAlarms reads alarms
 * back out of a filled record.
 */
#include "model/status_decoder.hpp"

#include <algorithm>

namespace raid::model {

namespace {

// Keeps the low 48 bits of the doubled capacity. For example, 0x800000000000 doubled is
// 0x1000000000000, which masks to 0.
constexpr std::uint64_t kCapacityMask48 = (std::uint64_t{1} << 48) - 1;

}  // namespace

// bytes[offset] is the least significant byte. Example: 0x34 0x12 with size 2 gives 0x1234.
// offset+size must stay within the record, and a size over 8 shifts the first bytes out of the
// result.
std::uint64_t ReadLittleEndian(const std::array<std::uint8_t, kRecordSize>& bytes,
                               std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = value << 8 | bytes[offset + i];
    }
    return value;
}

// The inverse of ReadLittleEndian. Bits of value above 8*size are dropped.
void WriteLittleEndian(std::array<std::uint8_t, kRecordSize>& bytes, std::size_t offset,
                       std::size_t size, std::uint64_t value) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// bytes[offset] is the most significant byte here: 0x12 0x34 gives 0x1234.
std::uint64_t ReadBigEndian(const std::array<std::uint8_t, kRecordSize>& bytes, std::size_t offset,
                            std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = value << 8 | bytes[offset + i];
    }
    return value;
}

// Answer codes 0, 1 and 2 map to the stored mode constants; any other code is stored as bypass.
std::uint8_t StoredRaidMode(std::uint8_t answer_mode) {
    switch (answer_mode) {
        case 0:
            return kModeJbod;
        case 1:
            return kModeStriping;
        case 2:
            return kModeMirroring;
        default:
            return kModeBypass;
    }
}

// A rebuild target counts as in service, a failed rebuild counts as failed, and any code not
// listed counts as absent.
std::uint8_t DriveFlagBit(std::uint8_t state_code, int drive) {
    const auto& fields = status::kDrives[static_cast<std::size_t>(drive)];
    switch (state_code) {
        case kStateInService:
        case kStateRebuildTarget:
            return fields.in_service_bit;
        case kStateInserted:
            return fields.inserted_bit;
        case kStateFailed:
        case kStateRebuildFailed:
            return fields.failed_bit;
        default:
            return fields.absent_bit;
    }
}

// This is computed before the discovery branch writes the slot and marker. That lets a second
// discovery of the same slot see that the record was already filled.
void DecodeDriveStatus(const Answer& answer, DeviceRuntime& device, StatusSector& record,
                       DecodeForm form, std::uint8_t slot) {
    const bool discovery = form == DecodeForm::kDiscovery;
    const bool filled_before =
        record[status::kSlotNumber] == slot && record[status::kValidMarker] == status::kValid;
    if (discovery) {
        record[status::kSlotNumber] = slot;
        record[status::kValidMarker] = status::kValid;
    }
    record[status::kRaidMode] = StoredRaidMode(answer[answer::kModeByte]);

    std::uint8_t drive_flags = 0;
    std::uint8_t activity_flags = 0;
    for (int drive = 0; drive < 2; ++drive) {
        const auto& fields = status::kDrives[static_cast<std::size_t>(drive)];
        // With port_swap set, drive 0 (HDD1) is read from the second port block, and drive 1 from
        // the first.
        const std::size_t port = device.port_swap ? 1 - static_cast<std::size_t>(drive)
                                                  : static_cast<std::size_t>(drive);
        const std::size_t block = answer::kPortBlocks[port];
        const std::uint8_t state = answer[block + answer::kPortState];
        const std::uint8_t bit = DriveFlagBit(state, drive);
        record[fields.state_code] = state;
        drive_flags |= bit;
        if (state == kStateRebuildTarget) {
            activity_flags |= fields.rebuild_target_bit;
        }

        // Discovery copies identity only for drives in service or failed, so an inserted drive is
        // not copied. A refresh copies every drive that is not absent.
        const bool copy = discovery ? (bit == fields.in_service_bit || bit == fields.failed_bit)
                                    : bit != fields.absent_bit;
        if (copy) {
            std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(block + answer::kPortModel),
                        status::kModelSize,
                        record.begin() + static_cast<std::ptrdiff_t>(fields.model));
            std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(block + answer::kPortSerial),
                        status::kSerialSize,
                        record.begin() + static_cast<std::ptrdiff_t>(fields.serial));
            // The capacity is big-endian in the answer and is stored little-endian in the record.
            WriteLittleEndian(
                record, fields.capacity, status::kCapacitySize,
                ReadBigEndian(answer, block + answer::kPortCapacity, status::kCapacitySize));
        } else if (discovery && bit == fields.absent_bit && !filled_before) {
            std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(fields.model),
                        status::kModelSize, std::uint8_t{' '});
            std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(fields.serial),
                        status::kSerialSize, std::uint8_t{' '});
            WriteLittleEndian(record, fields.capacity, status::kCapacitySize, 0);
        }
    }
    // Both flag bytes are rebuilt from zero on each call, so the bit of a drive that left a state
    // clears.
    record[status::kDriveFlags] = drive_flags;
    record[status::kActivityFlags] = activity_flags;
    // This only ever sets rebuild_active. DecodeRebuildStatus clears it when no rebuild is
    // running.
    if (activity_flags != 0) {
        device.rebuild_active = true;
    }
}

// Example: position 50 and total 200 give 25. The result is capped at 100, and a total of 0 gives
// 0. Positions read from 5 bytes stay below 2^40, so position*100 fits in 64 bits.
std::uint8_t RebuildPercent(std::uint64_t position, std::uint64_t total) {
    if (total == 0) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(position * 100 / total, 100));
}

// The progress byte is written only while a rebuild runs; otherwise it keeps its earlier value.
bool DecodeRebuildStatus(const Answer& answer, DeviceRuntime& device, StatusSector& record) {
    const std::uint8_t rebuild = answer[answer::kRebuildStatus];
    record[status::kRebuildStatus] = rebuild;
    if (rebuild != kRebuildRunning) {
        device.rebuild_active = false;
        return false;
    }
    record[status::kProgressPercent] =
        RebuildPercent(ReadBigEndian(answer, answer::kRebuildPosition, 5),
                       ReadBigEndian(answer, answer::kRebuildTotal, 6));
    return true;
}

// The fan speed is stored low byte first. The buzzer bit changes only on devices with the buzzer
// feature, and buzzer_refresh is cleared only when no buzzer setting is waiting. The four schedule
// bytes are zeroed when the schedule is not supported.
void DecodeControllerInfo(const Answer& answer, DeviceRuntime& device, StatusSector& record,
                          bool buzzer_setting_pending) {
    record[status::kFanRpm] = answer[info::kFanLow];
    record[status::kFanRpm + 1] = answer[info::kFanHigh];
    record[status::kTemperature] = answer[info::kTemperature];
    if ((device.features & kFeatureBuzzer) != 0) {
        if (answer[info::kBuzzer] == info::kBuzzerEnabled) {
            record[status::kControlFlags] |= status::kBuzzerEnabledBit;
        } else {
            record[status::kControlFlags] &= static_cast<std::uint8_t>(~status::kBuzzerEnabledBit);
        }
        if (!buzzer_setting_pending) {
            device.buzzer_refresh = false;
        }
    }
    const bool schedule =
        (answer[info::kScheduleSupport] & info::kScheduleSupportMask) == info::kScheduleSupported;
    const std::array<std::size_t, status::kScheduleInfoSize> from{
        info::kSchedulePeriod, info::kScheduleTimeLeftHigh, info::kScheduleTimeLeftLow,
        info::kScheduleWeeksLeft};
    for (std::size_t i = 0; i < from.size(); ++i) {
        record[status::kScheduleInfo + i] = schedule ? answer[from[i]] : std::uint8_t{0};
    }
}

// Returns a default SensorAlarms unless the valid marker is set and the masked sensor bits say the
// sensors are reported.
SensorAlarms ReadSensorAlarms(const StatusSector& record) {
    const std::uint8_t sensors = record[status::kSensorStatus];
    if (record[status::kSensorAlarmsValid] != status::kSensorAlarmsValidValue ||
        (sensors & status::kSensorsMask) != status::kSensorsReported) {
        return {};
    }
    return {(sensors & status::kFanFailedBit) != 0, (sensors & status::kOverHeatBit) != 0};
}

void FillSystemCapacity(StatusSector& record, const InfoRecord& info, bool name_from_info,
                        const Answer* rebuild_answer) {
    // In mirroring mode the array capacity is the rebuild total. With no rebuild answer the record
    // is left untouched. The percent is computed only while activity flags are set, and is 0
    // otherwise.
    if (record[status::kRaidMode] == kModeMirroring) {
        if (rebuild_answer == nullptr) {
            return;
        }
        const std::uint64_t total = ReadBigEndian(*rebuild_answer, answer::kRebuildTotal, 6);
        WriteLittleEndian(record, status::kSystemCapacity, status::kCapacitySize, total);
        record[status::kProgressPercent] =
            record[status::kActivityFlags] != 0
                ? RebuildPercent(ReadBigEndian(*rebuild_answer, answer::kRebuildPosition, 5), total)
                : 0;
        return;
    }
    // The capacity bytes are copied as they lie in the info record, with no reordering.
    if (name_from_info) {
        std::copy_n(info.begin() + info::kVolumeCapacity, status::kCapacitySize,
                    record.begin() + status::kSystemCapacity);
        return;
    }
    // Otherwise the capacity is twice the smaller drive. Example: drives of 1000 and 2000 give
    // 2000.
    const std::uint64_t first = ReadLittleEndian(record, status::kHdd1Capacity, 6);
    const std::uint64_t second = ReadLittleEndian(record, status::kHdd2Capacity, 6);
    const std::uint64_t smaller = second < first ? second : first;
    WriteLittleEndian(record, status::kSystemCapacity, status::kCapacitySize,
                      (smaller * 2) & kCapacityMask48);
}

}  // namespace raid::model
