/*
 * Checks the decoders that turn raw device answers into the status sector and the texts drawn from
 * it. Each test builds an Answer byte by byte and runs DecodeDriveStatus, DecodeRebuildStatus,
 * DecodeControllerInfo or FillSystemCapacity against a DeviceRuntime and a StatusSector. It then
 * reads the result back through the same offsets and text helpers the page uses. The decoders
 * share state through both objects. The runtime carries port_swap, rebuild_active and
 * buzzer_refresh across calls, and the sector keeps what earlier decodes wrote. Several tests rely
 * on that by decoding twice into one record.
 */
#include "model/status_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "model/status_text.hpp"
#include "support/ata_text.hpp"

namespace raid::model {
namespace {

// A drive-status answer: mode byte and two port blocks, texts as ATA strings.
struct Port {
    std::uint8_t state;
    std::string_view model;
    std::string_view serial;
    // Sector count, written into the answer as six bytes, most significant first.
    std::uint64_t capacity;
};

using testing::PutAta;

// Builds an otherwise zeroed answer. Each port's block starts at kPortBlocks[p] and holds the
// state byte at offset 0, the model in 40 and the serial in 20 ATA bytes, and the capacity in six
// bytes. For example, 976773168 is 0x3A386030 and goes out as 00 00 3A 38 60 30.
Answer DriveStatusAnswer(std::uint8_t mode, const Port& first, const Port& second) {
    Answer a{};
    a[answer::kModeByte] = mode;
    for (std::size_t p = 0; p < 2; ++p) {
        const Port& port = p == 0 ? first : second;
        const std::size_t block = answer::kPortBlocks[p];
        a[block] = port.state;
        PutAta(a, block + answer::kPortModel, port.model, 40);
        PutAta(a, block + answer::kPortSerial, port.serial, 20);
        for (std::size_t i = 0; i < 6; ++i) {
            a[block + answer::kPortCapacity + i] =
                static_cast<std::uint8_t>(port.capacity >> (8 * (5 - i)));
        }
    }
    return a;
}

// Reads one drive's 40-byte model field through the sector's per-drive offset table and turns it
// into text.
std::string Model(const StatusSector& r, int drive) {
    return DriveModelText(std::span(r).subspan(status::kDrives[drive].model, 40));
}
// Reads the six capacity bytes back little-endian. Getting the written number back shows the
// decoder reordered the answer's most-significant-first bytes.
std::uint64_t Capacity(const StatusSector& r, int drive) {
    return ReadLittleEndian(r, status::kDrives[drive].capacity, 6);
}

const Port kGood1{0, "DISK ONE", "S1", 976773168};
const Port kGood2{0, "DISK TWO", "S2", 1953525168};

TEST(DecodeDriveStatus, ModeByteTranslation) {
    struct Case {
        std::uint8_t byte;
        std::uint8_t stored;
        std::string_view name;
    };
    // The stored code differs from the answer's mode byte: 1 becomes 0, 2 becomes 1 and 0 becomes
    // 3. Both 3 and 7 land on 63, so more than one unmatched byte ends up as Bypass.
    for (const Case c : {Case{1, 0, "Striping(RAID0)"}, Case{2, 1, "Mirroring(RAID1)"},
                         Case{0, 3, "JBOD"}, Case{3, 63, "Bypass"}, Case{7, 63, "Bypass"}}) {
        DeviceRuntime device;
        StatusSector record{};
        DecodeDriveStatus(DriveStatusAnswer(c.byte, kGood1, kGood2), device, record);
        EXPECT_EQ(record[status::kRaidMode], c.stored) << int{c.byte};
        EXPECT_EQ(RaidModeName(record[status::kRaidMode]), c.name);
    }
    // RaidModeName also names stored codes the decoder is not shown producing here.
    EXPECT_EQ(RaidModeName(2), "NRAID");
    EXPECT_EQ(RaidModeName(5), "Undefine");
}

TEST(DecodeDriveStatus, StateCodesClassifyIntoDriveFlags) {
    struct Case {
        std::uint8_t state;
        std::uint8_t first_bit;
        std::string_view text;
    };
    // The same state goes to both ports. Codes 0 and 1 both mean in service, 9 and 18 failed, and
    // 0xFF and 3 absent.
    for (const Case c :
         {Case{0, 0x02, "in service"}, Case{1, 0x02, "in service"}, Case{6, 0x01, "inserted"},
          Case{9, 0x08, "failed"}, Case{18, 0x08, "failed"}, Case{0xFF, 0x04, "absent"},
          Case{3, 0x04, "absent"}}) {
        DeviceRuntime device;
        StatusSector record{};
        DecodeDriveStatus(DriveStatusAnswer(2, {c.state, "A", "B", 1}, {c.state, "C", "D", 1}),
                          device, record);
        // The expected flag byte is the drive-0 bit in the low nibble plus the same bit shifted
        // into the high nibble for drive 1. For example, failed 0x08 gives 0x88.
        EXPECT_EQ(record[status::kDriveFlags], c.first_bit | c.first_bit << 4) << int{c.state};
        EXPECT_EQ(DriveStateText(record, 0), c.text);
        EXPECT_EQ(DriveStateText(record, 1), c.text);
    }
}

TEST(DecodeDriveStatus, RebuildTargetOnSecondPortSwitchesToRebuildReading) {
    DeviceRuntime device;
    StatusSector record{};
    // Port two reports state 1 while port one reports 0. The flags still read both in service
    // (0x22), but activity bit 0x02 marks drive 1 as the rebuild target and the runtime is set to
    // rebuilding.
    DecodeDriveStatus(DriveStatusAnswer(2, kGood1, {1, "NEW", "S3", 5}), device, record);
    EXPECT_EQ(record[status::kDriveFlags], 0x22);
    EXPECT_EQ(record[status::kActivityFlags], 0x02);
    EXPECT_TRUE(device.rebuild_active);
}

TEST(DecodeDriveStatus, CopiesTextsAndReversesTheCapacity) {
    DeviceRuntime device;
    StatusSector record{};
    DecodeDriveStatus(DriveStatusAnswer(2, kGood1, kGood2), device, record);
    EXPECT_EQ(Model(record, 0), "DISK ONE");
    EXPECT_EQ(Model(record, 1), "DISK TWO");
    EXPECT_EQ(Capacity(record, 0), 976773168u);
    EXPECT_EQ(Capacity(record, 1), 1953525168u);
    // The serial stays an ATA string, as the answer carries it.
    EXPECT_EQ(record[status::kHdd1Serial], '1');
    // PutAta swaps each pair of characters, so "S1" lies in the record as '1' then 'S'.
    EXPECT_EQ(record[status::kHdd1Serial + 1], 'S');
}

TEST(DecodeDriveStatus, PortSwapTakesTheFirstDriveFromTheSecondBlock) {
    DeviceRuntime device;
    // With port_swap set, drive 0 is decoded from the second port block and drive 1 from the
    // first, state byte included.
    device.port_swap = true;
    StatusSector record{};
    DecodeDriveStatus(DriveStatusAnswer(2, kGood1, {9, "FAILING", "S9", 7}), device, record);
    EXPECT_EQ(Model(record, 0), "FAILING");
    EXPECT_EQ(DriveStateText(record, 0), "failed");
    EXPECT_EQ(Model(record, 1), "DISK ONE");
}

TEST(DecodeDriveStatus, AbsentDriveKeepsItsLastTexts) {
    DeviceRuntime device;
    StatusSector record{};
    DecodeDriveStatus(DriveStatusAnswer(2, kGood1, kGood2), device, record);
    // The second answer reports port two absent with empty texts and zero capacity. Only its state
    // changes, so the model and capacity from the first decode survive.
    DecodeDriveStatus(DriveStatusAnswer(2, kGood1, {0xFF, "", "", 0}), device, record);
    EXPECT_EQ(DriveStateText(record, 1), "absent");
    EXPECT_EQ(Model(record, 1), "DISK TWO");
    EXPECT_EQ(Capacity(record, 1), 1953525168u);
}

TEST(DecodeDriveStatus, DiscoveryKeepsInsertedTextsOutAndBlanksAnEmptyPortOnce) {
    const Port inserted{6, "INSERTED", "S6", 99};
    DeviceRuntime device;
    StatusSector record{};
    // The discovery form also stamps the given slot number and the valid marker into the record.
    DecodeDriveStatus(DriveStatusAnswer(2, inserted, {0xFF, "", "", 0}), device, record,
                      DecodeForm::kDiscovery, 3);
    EXPECT_EQ(record[status::kSlotNumber], 3);
    EXPECT_EQ(record[status::kValidMarker], status::kValid);
    EXPECT_EQ(Model(record, 0), "");  // inserted: not copied, so the zeroed field stays
    // The empty port's model field is blanked, and the text helper keeps six of those blanks. Its
    // serial is blanked too.
    EXPECT_EQ(Model(record, 1), std::string(6, ' '));
    EXPECT_EQ(record[status::kHdd2Serial], ' ');

    // The refresh copies an inserted drive's texts.
    DecodeDriveStatus(DriveStatusAnswer(2, inserted, kGood2), device, record);
    EXPECT_EQ(Model(record, 0), "INSERTED");

    // A record filled before keeps the texts of a port that became empty.
    DecodeDriveStatus(DriveStatusAnswer(2, kGood1, {0xFF, "", "", 0}), device, record,
                      DecodeForm::kDiscovery, 3);
    EXPECT_EQ(Model(record, 1), "DISK TWO");
}

TEST(DecodeRebuildStatus, ProgressAndTheEndOfARebuild) {
    struct Case {
        std::uint64_t position;
        std::uint64_t total;
        std::uint8_t percent;
    };
    // Position is five bytes and total six, both most significant first. Traced: 999/1000
    // truncates to 99, 3000/1000 is capped at 100, and a zero total gives 0. 0xFF'FFFF'FFFF over
    // 0xFFFF'FFFF'FFFF is about 1/256 of a percent, so 0. While the status reads running, the call
    // returns true and rebuild_active stays set.
    for (const Case c :
         {Case{0, 1000, 0}, Case{999, 1000, 99}, Case{1000, 1000, 100}, Case{5, 0, 0},
          Case{3000, 1000, 100}, Case{0xFF'FFFF'FFFF, 0xFFFF'FFFF'FFFF, 0}}) {
        Answer a{};
        a[answer::kRebuildStatus] = kRebuildRunning;
        for (std::size_t i = 0; i < 6; ++i) {
            a[answer::kRebuildTotal + i] = static_cast<std::uint8_t>(c.total >> (8 * (5 - i)));
        }
        for (std::size_t i = 0; i < 5; ++i) {
            a[answer::kRebuildPosition + i] =
                static_cast<std::uint8_t>(c.position >> (8 * (4 - i)));
        }
        DeviceRuntime device{.rebuild_active = true};
        StatusSector record{};
        EXPECT_TRUE(DecodeRebuildStatus(a, device, record));
        EXPECT_EQ(record[status::kProgressPercent], c.percent) << c.position << "/" << c.total;
        EXPECT_TRUE(device.rebuild_active);
    }
    Answer done{};
    done[answer::kRebuildStatus] = kRebuildNone;
    DeviceRuntime device{.rebuild_active = true};
    StatusSector record{};
    // kRebuildNone makes the call return false and clears rebuild_active.
    EXPECT_FALSE(DecodeRebuildStatus(done, device, record));
    EXPECT_FALSE(device.rebuild_active);
    // A status code with no name is shown as its two-digit value.
    EXPECT_EQ(RebuildStatusText(0x07), "07");
}

TEST(DecodeControllerInfo, SensorsBuzzerAndSchedule) {
    Answer a{};
    a[info::kTemperature] = 41;
    // Fan speed arrives high byte first: 0x07D0 is 2000, which the sector holds little-endian.
    a[info::kFanHigh] = 0x07;
    a[info::kFanLow] = 0xD0;
    a[info::kBuzzer] = info::kBuzzerEnabled;
    // With 0x20 in the support byte (0xA0), the period, time left and weeks left are copied into
    // sector bytes 190, 192 and 193.
    a[info::kScheduleSupport] = 0xA0 | 24;
    a[info::kSchedulePeriod] = 7;
    a[info::kScheduleTimeLeftHigh] = 0x00;
    a[info::kScheduleTimeLeftLow] = 0x25;
    a[info::kScheduleWeeksLeft] = 1;

    DeviceRuntime device{.buzzer_refresh = true, .features = kFeatureBuzzer};
    StatusSector record{};
    DecodeControllerInfo(a, device, record, /*buzzer_setting_pending=*/true);
    EXPECT_EQ(ReadLittleEndian(record, status::kFanRpm, 2), 2000u);
    EXPECT_EQ(record[status::kTemperature], 41);
    EXPECT_EQ(record[status::kControlFlags] & status::kBuzzerEnabledBit, 1);
    // Passing true for the pending setting keeps buzzer_refresh set even though the buzzer was
    // read.
    EXPECT_TRUE(device.buzzer_refresh);  // a setting still waits to be sent
    EXPECT_EQ(record[190], 7);
    EXPECT_EQ(record[192], 0x25);
    EXPECT_EQ(record[193], 1);

    // Second read: a buzzer byte other than kBuzzerEnabled clears the enabled bit. With nothing
    // pending, buzzer_refresh drops. A support byte without 0x20 zeroes bytes 190 and 193.
    a[info::kBuzzer] = 0x55;
    a[info::kScheduleSupport] = 0x80 | 24;
    DecodeControllerInfo(a, device, record, false);
    EXPECT_EQ(record[status::kControlFlags] & status::kBuzzerEnabledBit, 0);
    EXPECT_FALSE(device.buzzer_refresh);
    EXPECT_EQ(record[190], 0);
    EXPECT_EQ(record[193], 0);
}

TEST(FillSystemCapacity, MirrorStripeAndModelFromInformation) {
    DeviceRuntime device;
    StatusSector record{};
    InfoRecord info{};
    WriteLittleEndian(info, info::kVolumeCapacity, 6, 123456);

    // Mode byte 1 is stored as striping. With false, the system capacity is twice the first
    // drive's 976773168 sectors. With true, it is the information record's six-byte
    // kVolumeCapacity instead.
    DecodeDriveStatus(DriveStatusAnswer(1, kGood1, kGood2), device, record);
    FillSystemCapacity(record, info, false, nullptr);
    EXPECT_EQ(ReadLittleEndian(record, status::kSystemCapacity, 6), 2 * 976773168u);
    FillSystemCapacity(record, info, true, nullptr);
    EXPECT_EQ(ReadLittleEndian(record, status::kSystemCapacity, 6), 123456u);

    DecodeDriveStatus(DriveStatusAnswer(2, kGood1, kGood2), device, record);
    Answer rebuild{};
    // In mirroring with a rebuild answer, the system capacity comes from the answer's rebuild
    // total, whose last two bytes carry the value.
    rebuild[answer::kRebuildTotal + 5] = 0x10;
    rebuild[answer::kRebuildTotal + 4] = 0x27;  // 0x2710 = 10000 sectors
    rebuild[answer::kRebuildPosition + 4] = 50;
    FillSystemCapacity(record, info, true, &rebuild);
    EXPECT_EQ(ReadLittleEndian(record, status::kSystemCapacity, 6), 10000u);
    EXPECT_EQ(record[status::kProgressPercent], 0);  // no rebuild target: no progress
}

TEST(StatusText, CapacityAndModelTexts) {
    // The expectations fit 2048 sectors to the MB and 2,097,152 to the GB, rounded down. 2,097,151
    // / 2048 is 1023.99, giving "1023 MB". 976,773,168 / 2,097,152 is 465.8, giving "465 GB". GB
    // is used from 2,097,152 on.
    EXPECT_EQ(CapacityText(2'097'151), "1023 MB");
    EXPECT_EQ(CapacityText(2'097'152), "1 GB");
    EXPECT_EQ(CapacityText(976'773'168), "465 GB");
    StatusSector record{};
    WriteLittleEndian(record, status::kHdd1Capacity, 6, (std::uint64_t{1} << 40) + 2048);
    // Bit 40 is set in the written value, yet 2048 comes back, so only the low 40 bits count.
    EXPECT_EQ(CapacitySectors(record, status::kHdd1Capacity), 2048u);

    Answer a{};
    PutAta(a, 0, "AB", 40);
    // Two letters in a 40-byte field come back as "AB" plus four blanks. Trailing blanks are
    // trimmed, but the text keeps six characters.
    EXPECT_EQ(DriveModelText(std::span(a).first(40)), "AB    ");
}

}  // namespace
}  // namespace raid::model
