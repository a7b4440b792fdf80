#pragma once

#include <cstddef>

// Byte offsets of the controller's 512-byte replies. Multi-byte numbers are stored as noted;
// texts are ATA strings (the two characters of each 16-bit word swapped, space padded).
namespace raid::sim::layout {

// Every reply.
inline constexpr std::size_t kMarkerA = 0;
inline constexpr std::size_t kStatus = 48;
inline constexpr std::size_t kMarkerB = 496;

// Controller information (read-info command).
inline constexpr std::size_t kInfoFirmware = 88;  // 8 bytes
inline constexpr std::size_t kInfoFirmwareLength = 8;
inline constexpr std::size_t kInfoSensorsInvalid = 124;  // 124 and 125: both 0 when valid
inline constexpr std::size_t kInfoSensorsInvalidLength = 2;
inline constexpr std::size_t kInfoTemperature = 127;
inline constexpr std::size_t kInfoFanHigh = 128;
inline constexpr std::size_t kInfoFanLow = 129;
inline constexpr std::size_t kInfoBuzzer = 130;
inline constexpr std::size_t kInfoPeriod = 131;
inline constexpr std::size_t kInfoTimeLeft = 132;      // 2 bytes, 10-second units, high byte first
inline constexpr std::size_t kInfoScheduleStep = 134;  // 0xA0 | hours per period step
inline constexpr std::size_t kInfoWeeksLeft = 135;
inline constexpr std::size_t kInfoPresets = 136;  // 3 bytes
inline constexpr std::size_t kInfoModel = 160;    // 40 bytes
inline constexpr std::size_t kInfoModelLength = 40;
inline constexpr std::size_t kInfoVolumeCapacity = 200;  // 6 bytes, little-endian

// Drive status (read-status command): mode byte and one block per controller port.
inline constexpr std::size_t kStatusMode = 80;
inline constexpr std::size_t kPortBlock0 = 84;
inline constexpr std::size_t kPortBlock1 = 160;
inline constexpr std::size_t kPortState = 0;
inline constexpr std::size_t kPortModel = 4;  // 40 bytes
inline constexpr std::size_t kPortModelLength = 40;
inline constexpr std::size_t kPortSerial = 44;  // 20 bytes
inline constexpr std::size_t kPortSerialLength = 20;
inline constexpr std::size_t kPortCapacity = 70;  // 6 bytes, most significant first
inline constexpr std::size_t kCapacityLength = 6;

// Rebuild progress (read-progress command).
inline constexpr std::size_t kProgressStatus = 84;
inline constexpr std::size_t kProgressTotal = 94;  // 6 bytes, most significant first
inline constexpr std::size_t kProgressTotalLength = 6;
inline constexpr std::size_t kProgressPosition = 119;  // 5 bytes, most significant first
inline constexpr std::size_t kProgressPositionLength = 5;

// Flash read: the 128 bytes of the block.
inline constexpr std::size_t kSpiData = 80;

// Set parameter: echo of c0 and c1, then the answer.
inline constexpr std::size_t kParamEchoCommand = 81;
inline constexpr std::size_t kParamEchoSubCode = 82;
inline constexpr std::size_t kParamAnswer = 83;

// ATA command and fetch: echo of c0 and c1, and a 128-byte part of the drive's answer.
inline constexpr std::size_t kAtaEchoCommand = 76;
inline constexpr std::size_t kAtaEchoFeature = 77;
inline constexpr std::size_t kAtaPart = 80;
inline constexpr std::size_t kAtaPartLength = 128;

// ATA IDENTIFY DEVICE answer (word offsets) and SMART blocks (byte offsets).
inline constexpr std::size_t kIdentifyGeneralConfig = 0;
inline constexpr std::size_t kIdentifySerial = 10;  // words 10-19
inline constexpr std::size_t kIdentifySerialWords = 10;
inline constexpr std::size_t kIdentifyFirmware = 23;  // words 23-26
inline constexpr std::size_t kIdentifyFirmwareWords = 4;
inline constexpr std::size_t kIdentifyModel = 27;  // words 27-46
inline constexpr std::size_t kIdentifyModelWords = 20;
inline constexpr std::size_t kIdentifyCapabilities = 49;
inline constexpr std::size_t kIdentifyLba28Capacity = 60;  // words 60-61
inline constexpr std::size_t kIdentifyCommandSet2 = 83;
inline constexpr std::size_t kIdentifyCommandSetEnabled2 = 86;
inline constexpr std::size_t kIdentifyLba48Capacity = 100;  // words 100-103
inline constexpr std::size_t kIdentifySectorFormat = 106;
inline constexpr std::size_t kIdentifyIntegrity = 255;

inline constexpr std::size_t kSmartRevision = 0;  // 2 bytes, little-endian
inline constexpr std::size_t kSmartEntries = 2;   // entry k at 2 + 12k
inline constexpr std::size_t kSmartEntrySize = 12;
inline constexpr std::size_t kSmartMaxEntries = 30;
inline constexpr std::size_t kSmartEntryId = 0;
inline constexpr std::size_t kSmartEntryFlags = 1;  // 2 bytes, little-endian
inline constexpr std::size_t kSmartEntryValue = 3;
inline constexpr std::size_t kSmartEntryWorst = 4;
inline constexpr std::size_t kSmartEntryRaw = 5;  // 6 bytes, least significant first
inline constexpr std::size_t kSmartRawLength = 6;
inline constexpr std::size_t kSmartEntryThreshold = 1;  // in the thresholds block
inline constexpr std::size_t kSmartChecksum = 511;

}  // namespace raid::sim::layout
