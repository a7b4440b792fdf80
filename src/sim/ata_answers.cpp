/*
 * Builds the reply blocks a simulated ATA drive gives for IDENTIFY DEVICE, SMART data and SMART
 * thresholds from a DriveState. Each block starts zeroed, so any field not written reads as 0.
 * Fields go at the offsets named in layout: words in little-endian order, strings through
 * PutAtaString. The checksum byte is written last, so it covers everything before it. The data and
 * threshold blocks fill entry slots with the same index k, so slot k in both holds the same
 * attribute id.
 */
#include "sim/ata_answers.hpp"

#include <algorithm>
#include <span>

#include "sim/byte_fields.hpp"
#include "sim/reply_layout.hpp"

namespace raid::sim {
namespace {

constexpr std::uint16_t kFixedDevice = 0x0040;      // word 0: not removable
constexpr std::uint16_t kLbaSupported = 0x0200;     // word 49 bit 9
constexpr std::uint16_t kLba48 = 0x0400;            // words 83 and 86 bit 10
constexpr std::uint16_t kCommandSetValid = 0x4000;  // word 83: bit 14 set, bit 15 clear
constexpr std::uint64_t kLba28Limit = 0x0FFFFFFF;
constexpr std::uint8_t kIntegritySignature = 0xA5;  // low byte of word 255
constexpr std::uint16_t kSmartDataRevision = 0x0010;
constexpr std::uint16_t kSmartThresholdRevision = 0x0010;

// Word numbers become byte offsets: word 10 for 10 words is bytes 20 through 39.
std::span<std::uint8_t> Words(AtaBlock& block, std::size_t first_word, std::size_t words) {
    return std::span(block).subspan(first_word * 2, words * 2);
}

void PutWord(AtaBlock& block, std::size_t word, std::uint16_t value) {
    PutLittleEndian(Words(block, word, 1), value);
}

// The last byte makes the bytes of the whole block add up to 0 modulo 256.
void PutChecksum(AtaBlock& block, std::size_t at) {
    // The uint8_t cast wraps the sum modulo 256.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < at; ++i) {
        sum = static_cast<std::uint8_t>(sum + block[i]);
    }
    // If the bytes before it sum to 0x37, the last byte is 0xC9 and the total is 0x100, which is 0
    // modulo 256. A sum of 0 gives 0x100, which the cast turns into 0.
    block[at] = static_cast<std::uint8_t>(0x100 - sum);
}

std::span<std::uint8_t> Entry(AtaBlock& block, std::size_t k) {
    return std::span(block).subspan(layout::kSmartEntries + k * layout::kSmartEntrySize,
                                    layout::kSmartEntrySize);
}

std::size_t EntryCount(const DriveState& drive) {
    // Attributes beyond kSmartMaxEntries are left out of both the data and the threshold block.
    return std::min(drive.smart.size(), layout::kSmartMaxEntries);
}

}  // namespace

AtaBlock IdentifyAnswer(const DriveState& drive) {
    AtaBlock block{};
    PutWord(block, layout::kIdentifyGeneralConfig, kFixedDevice);
    PutAtaString(Words(block, layout::kIdentifySerial, layout::kIdentifySerialWords), drive.serial);
    PutAtaString(Words(block, layout::kIdentifyFirmware, layout::kIdentifyFirmwareWords),
                 drive.firmware);
    PutAtaString(Words(block, layout::kIdentifyModel, layout::kIdentifyModelWords), drive.model);
    PutWord(block, layout::kIdentifyCapabilities, kLbaSupported);
    // A capacity of 0x10000000 sectors reads 0x0FFFFFFF in this 28-bit field, while the 48-bit
    // field below holds the full count.
    PutLittleEndian(Words(block, layout::kIdentifyLba28Capacity, 2),
                    std::min(drive.capacity, kLba28Limit));
    // Bit 14 set and bit 15 clear mark the word as valid. 48-bit addressing is reported both as
    // supported and, in the next word, as enabled.
    PutWord(block, layout::kIdentifyCommandSet2, kCommandSetValid | kLba48);
    PutWord(block, layout::kIdentifyCommandSetEnabled2, kLba48);
    PutLittleEndian(Words(block, layout::kIdentifyLba48Capacity, 4), drive.capacity);
    PutWord(block, layout::kIdentifySectorFormat, drive.sector_format);
    // The signature is the low byte of the last word and the checksum its high byte, so the
    // checksum also covers the signature.
    block[layout::kIdentifyIntegrity * 2] = kIntegritySignature;
    PutChecksum(block, layout::kIdentifyIntegrity * 2 + 1);
    return block;
}

AtaBlock SmartDataAnswer(const DriveState& drive) {
    AtaBlock block{};
    PutLittleEndian(std::span(block).subspan(layout::kSmartRevision, 2), kSmartDataRevision);
    for (std::size_t k = 0; k < EntryCount(drive); ++k) {
        const SmartAttribute& attribute = drive.smart[k];
        const auto entry = Entry(block, k);
        entry[layout::kSmartEntryId] = attribute.id;
        PutLittleEndian(entry.subspan(layout::kSmartEntryFlags, 2), attribute.flags);
        entry[layout::kSmartEntryValue] = attribute.value;
        entry[layout::kSmartEntryWorst] = attribute.worst;
        PutLittleEndian(entry.subspan(layout::kSmartEntryRaw, layout::kSmartRawLength),
                        attribute.raw);
    }
    // The checksum is written after every entry so that it covers them.
    PutChecksum(block, layout::kSmartChecksum);
    return block;
}

AtaBlock SmartThresholdsAnswer(const DriveState& drive) {
    AtaBlock block{};
    PutLittleEndian(std::span(block).subspan(layout::kSmartRevision, 2), kSmartThresholdRevision);
    for (std::size_t k = 0; k < EntryCount(drive); ++k) {
        const auto entry = Entry(block, k);
        entry[layout::kSmartEntryId] = drive.smart[k].id;
        // A threshold slot carries only the id and the threshold; its other bytes stay zero.
        entry[layout::kSmartEntryThreshold] = drive.smart[k].threshold;
    }
    PutChecksum(block, layout::kSmartChecksum);
    return block;
}

}  // namespace raid::sim
