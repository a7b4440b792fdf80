#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What the enclosure's bridge controller sees and says on the wire: the sector numbers that
// spell a command packet, the command codes, the reply markers and the status values. The
// simulated controller keeps its own copy of these values, apart from the console's, so that
// one mistake cannot hide on both sides of the command channel.
namespace raid::sim::wire {

inline constexpr std::size_t kSectorSize = 512;

// Sector numbers with a fixed role.
inline constexpr std::uint32_t kReplySector = 0x11;
inline constexpr std::uint32_t kSeparatorSector = 0x5FFF;

// A packet opens with four signature sectors; each is also a 16-bit little-endian word of the
// checksummed bytes.
inline constexpr std::array<std::uint32_t, 4> kSignatureSectors = {0x43, 0x71, 0xA7, 0xDF};
inline constexpr std::size_t kSignatureBytes = 8;

// Every other packet byte b is sent as a read of sector base + b.
inline constexpr std::uint32_t kHeaderBase = 0x100;
inline constexpr std::uint32_t kCommandBase = 0x200;
inline constexpr std::uint32_t kDataBase = 0x300;
inline constexpr std::uint32_t kChecksumBase = 0x400;
inline constexpr std::uint32_t kByteSectorSpan = 0x100;

inline constexpr std::size_t kHeaderBytes = 4;
inline constexpr std::size_t kCommandBytes = 4;
inline constexpr std::size_t kDataBytes = 128;
inline constexpr std::size_t kChecksumBytes = 4;

// Checksummed bytes: signature, header, command, and in the long form the data.
inline constexpr std::size_t kShortPacketBytes = kSignatureBytes + kHeaderBytes + kCommandBytes;
inline constexpr std::size_t kLongPacketBytes = kShortPacketBytes + kDataBytes;

// Header byte 0 selects the form; the three headers in use.
inline constexpr std::uint8_t kShortForm = 0x00;
inline constexpr std::uint8_t kLongForm = 0x01;
using Header = std::array<std::uint8_t, kHeaderBytes>;
inline constexpr Header kHeaderQuery = {0x00, 0x04, 0xEF, 0xFF};
inline constexpr Header kHeaderErase = {0x00, 0x05, 0xEF, 0xFF};
inline constexpr Header kHeaderLong = {0x01, 0x05, 0xEF, 0xFF};

// Operands c1 c2 c3 of the commands that take none.
inline constexpr std::array<std::uint8_t, 3> kFiller = {0xCF, 0xDF, 0xEF};

// Command codes (c0).
inline constexpr std::uint8_t kCmdProbe = 0x10;
inline constexpr std::uint8_t kCmdReadInfo = 0x11;
inline constexpr std::uint8_t kCmdReadProgress = 0x15;
inline constexpr std::uint8_t kCmdReadStatus = 0x17;
inline constexpr std::uint8_t kCmdSpiRead = 0x20;
inline constexpr std::uint8_t kCmdSpiErase = 0x23;
inline constexpr std::uint8_t kCmdSpiProgram = 0x25;
inline constexpr std::uint8_t kCmdBuzzerMuteOn = 0x70;
inline constexpr std::uint8_t kCmdBuzzerMuteOff = 0x71;
inline constexpr std::uint8_t kCmdBackupOff = 0x72;  // 0x73-0x75: presets 1 to 3
inline constexpr std::uint8_t kCmdBackupPreset3 = 0x75;
inline constexpr std::uint8_t kCmdSetParameter = 0x78;
inline constexpr std::uint8_t kCmdAtaCommand = 0xB1;
inline constexpr std::uint8_t kCmdAtaFetch = 0xB2;

// Operand c1 of the flash commands.
inline constexpr std::uint8_t kSpiSelect = 0x01;

// Sub-codes of the set-parameter command (c1) and their fixed operands.
inline constexpr std::uint8_t kParamCapabilities = 0x33;
inline constexpr std::uint8_t kParamCapabilitiesP2 = 0xEF;
inline constexpr std::uint8_t kParamBackupPeriod = 0x02;
inline constexpr std::uint8_t kParamTail = 0xDF;

// ATA command operands: the feature (c1) of an ATA command or fetch.
inline constexpr std::uint8_t kAtaIdentify = 0xEC;
inline constexpr std::uint8_t kAtaSmart = 0xB0;
inline constexpr std::uint8_t kSmartReadData = 0xD0;
inline constexpr std::uint8_t kSmartReadThresholds = 0xD1;
inline constexpr std::uint8_t kAtaParts = 4;

// The Serial ATA register host-to-device frame carried in the data of an ATA command:
// bytes 0-19, with the command at byte 2 and the feature at byte 3; bytes 20-127 are zero.
inline constexpr std::size_t kFrameLength = 20;
inline constexpr std::size_t kFrameCommand = 2;
inline constexpr std::size_t kFrameFeature = 3;
inline constexpr std::array<std::uint8_t, kFrameLength> kFrameTemplate = {
    0x27, 0x80, 0x00, 0x00, 0x01, 0x4F, 0xC2, 0xE0, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Controller status byte values.
inline constexpr std::uint8_t kStatusSuccess = 0x20;
// Done, with nothing to deliver.
inline constexpr std::uint8_t kStatusNoData = 0x00;
// A feature the enclosure does not have (buzzer, backup schedule, capability query).
inline constexpr std::uint8_t kStatusNotSupported = 0x10;
// A command code the controller does not know.
inline constexpr std::uint8_t kStatusUnknownCommand = 0xC0;
// Operands out of range: flash address, drive or part number, sub-code, filler, SATA frame.
inline constexpr std::uint8_t kStatusBadParameter = 0xD0;
// An ATA command for a drive that is absent or failed, or a fetch with nothing prepared.
inline constexpr std::uint8_t kStatusDriveNotReady = 0xE0;

// Reply markers: pair 0 and pair 1, marker A at the start and marker B at the end.
inline constexpr std::size_t kMarkerLength = 16;
struct MarkerPair {
    std::string_view a;
    std::string_view b;
};
inline constexpr std::array<MarkerPair, 2> kMarkerPairs = {
    MarkerPair{"__TOLVANE3301C__", "__DUALSATARD01__"},
    MarkerPair{"__BRIDGEUSB09A__", "_PORTEXPANDER04_"}};

}  // namespace raid::sim::wire
