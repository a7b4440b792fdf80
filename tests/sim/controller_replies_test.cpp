// The simulated controller's answers, read back through sector reads of the enclosure disk and
// checked against the reply layouts byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "sim/controller_model.hpp"
#include "sim_test_bench.hpp"

namespace raid::sim {
namespace {

using testing::AtaFrame;
using testing::AtaText;
using testing::Bench;
using testing::BigEndian;
using testing::LittleEndian;
using testing::LongPacket;
using testing::Sector;
using testing::ShortPacket;

// Poll has nothing before the first packet, has a reply after Answer, and has nothing again once
// the read at 0x43 is made, so that read ends the reply's visibility.
TEST(SimController, ReplySectorIsPlainUntilAPacketIsAnswered) {
    Bench bench;
    EXPECT_FALSE(bench.Poll().has_value());
    const Sector reply = bench.Answer(ShortPacket(0x10));
    EXPECT_EQ(testing::MarkerPair(reply), 0);
    EXPECT_EQ(reply[48], 0x20);
    // The reply stays readable until the next packet begins.
    EXPECT_TRUE(bench.Poll().has_value());
    ASSERT_TRUE(bench.Read(0x43));
    EXPECT_FALSE(bench.Poll().has_value());
}

// The first Answer shows the drive-status command works in the default scenario, so the lack of a
// reply afterwards comes from the checksum alone.
TEST(SimController, PacketWithAWrongChecksumGetsNoReply) {
    Bench bench;
    ASSERT_TRUE(bench.Answer(ShortPacket(0x17))[80] == kModeMirroring);
    ASSERT_TRUE(bench.Send(testing::Sectors(ShortPacket(0x17), true, 1)));
    EXPECT_FALSE(bench.Poll().has_value());
    // disks[1] holds the enclosure, and its stats count the rejected packet exactly once.
    EXPECT_EQ(bench.disks.enclosure(1)->stats().bad_checksums, 1u);
}

TEST(SimController, InformationAnswerFollowsItsLayout) {
    Scenario scenario = DefaultScenario();
    EnclosureState& enclosure = *scenario.disks[1].enclosure;
    enclosure.fan_rpm = 0x07D3;
    enclosure.temperature = 41;
    enclosure.schedule->step_hours = 6;
    enclosure.schedule->presets = {4, 28, 120};
    enclosure.schedule->period = 40;                     // every 10 days
    // 658,805 s minus one week (604,800 s) leaves 54,005 s, which is 15 h 0 min 5 s; the 7 ms
    // shortfall is rounded up, so byte 135 holds 1 week and bytes 132–133 hold (54,000 + 10) / 10
    // = 5401 tens of seconds.
    enclosure.schedule->time_left_ms = 658'805'000 - 7;  // 1 week, 15 h 00 min 05 s (rounds up)
    enclosure.volume_capacity = 0x0000123456789ABC;
    Bench bench(scenario);
    const Sector info = bench.Answer(ShortPacket(0x11));

    EXPECT_TRUE(
        std::equal(enclosure.firmware.begin(), enclosure.firmware.end(), info.begin() + 88));
    EXPECT_EQ(AtaText(std::span(info).subspan(88, 8)), "1.30.08A");
    // Bytes 124 and 125 are zero with sensors present; the next test expects them nonzero when
    // sensors are off.
    EXPECT_EQ(info[124], 0);
    EXPECT_EQ(info[125], 0);
    EXPECT_EQ(info[127], 41);
    // The fan speed 0x07D3 is stored big-endian in bytes 128–129, while the volume capacity at 200
    // is stored little-endian.
    EXPECT_EQ(info[128], 0x07);
    EXPECT_EQ(info[129], 0xD3);
    // Byte 130's high nibble of 5 goes with the buzzer, and bits 0xE0 of byte 134 equal to 0xA0 go
    // with the schedule; the next test checks that both disappear.
    EXPECT_EQ(info[130], 0x5A);
    EXPECT_EQ(info[131], 40);
    EXPECT_EQ(BigEndian(info, 132, 2), (15 * 3600 + 10) / 10u);
    EXPECT_EQ(info[134], 0xA6);
    EXPECT_EQ(info[135], 1);
    EXPECT_EQ(info[136], 4);
    EXPECT_EQ(info[137], 28);
    EXPECT_EQ(info[138], 120);
    EXPECT_EQ(AtaText(std::span(info).subspan(160, 40)).substr(0, 23), "SIM-2BAY RAID ENCLOSURE");
    EXPECT_EQ(LittleEndian(std::span(info).subspan(200, 6)), 0x123456789ABCu);
}

TEST(SimController, InformationAnswerWithoutOptionalFeatures) {
    Scenario scenario = DefaultScenario();
    EnclosureState& enclosure = *scenario.disks[1].enclosure;
    enclosure.sensors = false;
    enclosure.buzzer = kBuzzerNone;
    enclosure.schedule.reset();
    enclosure.model.clear();
    Bench bench(scenario);
    const Sector info = bench.Answer(ShortPacket(0x11));
    // Each check mirrors one present-feature value of the previous test, so each removed feature
    // must change its own byte.
    EXPECT_NE(info[124] | info[125], 0);
    EXPECT_NE(info[130] >> 4, 0x5);
    EXPECT_NE(info[134] & 0xE0, 0xA0);
    EXPECT_EQ(info[160], 0);
    // The missing features refuse their commands.
    for (const std::uint8_t code : {0x70, 0x71, 0x72, 0x75}) {
        // 0x10 at byte 48 is the refusal here, against 0x20 for accepted commands.
        EXPECT_EQ(bench.Answer(ShortPacket(code))[48], 0x10) << "command " << int{code};
    }
    EXPECT_EQ(bench.Answer(ShortPacket(0x78, 0x02, 7, 0xDF))[48], 0x10);
}

TEST(SimController, DriveStatusAnswerFollowsItsLayout) {
    Scenario scenario = DefaultScenario();
    EnclosureState& enclosure = *scenario.disks[1].enclosure;
    enclosure.mode = kModeStriping;
    enclosure.drives[0].capacity = 0x0000ABCDEF012345;
    enclosure.drives[1].state_code = kDriveAbsent;
    Bench bench(scenario);
    const Sector status = bench.Answer(ShortPacket(0x17));

    // With striping set, byte 80 reads 1, where the checksum test read kModeMirroring from the
    // same byte.
    EXPECT_EQ(status[80], 1);
    EXPECT_EQ(status[84], 0);
    EXPECT_EQ(AtaText(std::span(status).subspan(88, 40)),
              "SimTech SD2000 2TB SATA                 ");
    EXPECT_EQ(AtaText(std::span(status).subspan(128, 20)), "SD2K0A1B0001        ");
    EXPECT_EQ(BigEndian(status, 154, 6), 0xABCDEF012345u);
    // Byte 160 follows drives[1]: absent gives 0xFF here, and the rebuild test expects
    // kDriveRebuildTarget there; bytes 161 to 235 stay zero.
    EXPECT_EQ(status[160], 0xFF);
    EXPECT_TRUE(std::all_of(status.begin() + 161, status.begin() + 236,
                            [](std::uint8_t b) { return b == 0; }));
}

TEST(SimController, ProgressAnswerFollowsItsLayout) {
    Scenario scenario = DefaultScenario();
    EnclosureState& enclosure = *scenario.disks[1].enclosure;
    enclosure.rebuild = RebuildState{kRebuildRunning, 1, 0x0000112233445566, 0x00AABBCCDD, 0};
    Bench bench(scenario);
    const Sector progress = bench.Answer(ShortPacket(0x15));
    EXPECT_EQ(progress[84], 2);
    // The rebuild's 48-bit and 40-bit counters are stored big-endian, 6 bytes at 94 and 5 bytes at
    // 119.
    EXPECT_EQ(BigEndian(progress, 94, 6), 0x112233445566u);
    EXPECT_EQ(BigEndian(progress, 119, 5), 0xAABBCCDDu);
    EXPECT_EQ(bench.Answer(ShortPacket(0x17))[160], kDriveRebuildTarget);
}

// One bench serves every case, so each expected byte is the state after all earlier commands in
// the list, not after one command on a fresh controller.
TEST(SimController, SettingsCommandsChangeTheInformationAnswer) {
    Bench bench;
    struct Case {
        testing::Packet packet;
        std::size_t offset;
        std::uint8_t expected;
    };
    for (const Case& c : {Case{ShortPacket(0x70), 130, 0x55}, Case{ShortPacket(0x71), 130, 0x5A},
                          Case{ShortPacket(0x74), 131, 7}, Case{ShortPacket(0x75), 131, 30},
                          Case{ShortPacket(0x73), 131, 1}, Case{ShortPacket(0x72), 131, 0},
                          Case{ShortPacket(0x78, 0x02, 12, 0xDF), 131, 12}}) {
        ASSERT_EQ(bench.Answer(c.packet)[48], 0x20);
        EXPECT_EQ(bench.Answer(ShortPacket(0x11))[c.offset], c.expected)
            << "after command 0x" << std::hex << int{c.packet.command[0]};
    }
    // A newly set period starts in full: 12 steps of 24 hours is 1 week and 5 days.
    const Sector info = bench.Answer(ShortPacket(0x11));
    EXPECT_EQ(info[135], 1);
    // 5 days × 24 h × 360 ten-second units per hour gives 43,200, the remainder after the one full
    // week in byte 135.
    EXPECT_EQ(BigEndian(info, 132, 2), 5 * 24 * 360u);
}

TEST(SimController, SetParameterAnswersTheCapabilityQuery) {
    Scenario scenario = DefaultScenario();
    scenario.disks[1].enclosure->capabilities = 0x05;
    Bench bench(scenario);
    // The reply echoes the command and sub-code in bytes 81–82 and places the scenario's
    // capabilities (0x05) in byte 83.
    const Sector reply = bench.Answer(ShortPacket(0x78, 0x33, 0xEF, 0xDF));
    EXPECT_EQ(reply[48], 0x20);
    EXPECT_EQ(reply[81], 0x78);
    EXPECT_EQ(reply[82], 0x33);
    EXPECT_EQ(reply[83], 0x05);
}

TEST(SimController, AtaIdentifyAndSmartArriveInFourParts) {
    Bench bench;
    const DriveState& drive = bench.disks.enclosure(1)->state().drives[1];
    struct Case {
        std::uint8_t feature;
        const char* what;
    };
    // Each block collects four 128-byte parts, taken from offset 80 of each fetch, into bytes
    // 0–511: part 1 goes to 0, part 4 to 384.
    std::array<Sector, 3> blocks{};
    // k counts the cases so that identify, SMART data and thresholds land in blocks 0, 1 and 2.
    for (std::size_t k = 0; const Case c : {Case{0xEC, "identify"}, Case{0xD0, "smart data"},
                                            Case{0xD1, "smart thresholds"}}) {
        // The long form carries an ATA frame for port 1, which is drives[1], the drive read back
        // below.
        const Sector command = bench.Answer(LongPacket(0xB1, c.feature, 1, 0, AtaFrame(c.feature)));
        EXPECT_EQ(command[48], 0x20) << c.what;
        EXPECT_EQ(command[76], 0xB1) << c.what;
        EXPECT_EQ(command[77], c.feature) << c.what;
        for (std::uint8_t part = 1; part <= 4; ++part) {
            const Sector fetch = bench.Answer(ShortPacket(0xB2, c.feature, 1, part));
            EXPECT_EQ(fetch[48], 0x20) << c.what;
            EXPECT_EQ(fetch[76], 0xB2) << c.what;
            EXPECT_EQ(fetch[77], c.feature) << c.what;
            std::copy_n(fetch.begin() + 80, 128, blocks[k].begin() + 128 * (part - 1));
        }
        ++k;
    }
    const Sector& identify = blocks[0];
    EXPECT_EQ(AtaText(std::span(identify).subspan(20, 20)), "SD2K0A1B0002        ");
    EXPECT_EQ(AtaText(std::span(identify).subspan(54, 40)).substr(0, drive.model.size()),
              drive.model);
    EXPECT_EQ(LittleEndian(std::span(identify).subspan(200, 8)), drive.capacity);
    EXPECT_EQ(identify[212] | identify[213] << 8, 0x6003);
    // Byte 510 equal to 0xA5 and a byte sum of zero modulo 256 form the ATA identify integrity
    // word.
    EXPECT_EQ(identify[510], 0xA5);
    EXPECT_EQ(std::accumulate(identify.begin(), identify.end(), 0) % 256, 0);

    const Sector& data = blocks[1];
    const Sector& thresholds = blocks[2];
    ASSERT_GE(drive.smart.size(), 6u);
    for (std::size_t k = 0; k < drive.smart.size(); ++k) {
        const SmartAttribute& a = drive.smart[k];
        // SMART entries are 12 bytes each after a 2-byte header, so entry 3 starts at byte 38;
        // thresholds use the same offsets.
        const std::size_t at = 2 + 12 * k;
        EXPECT_EQ(data[at], a.id);
        EXPECT_EQ(data[at + 1] | data[at + 2] << 8, a.flags);
        EXPECT_EQ(data[at + 3], a.value);
        EXPECT_EQ(data[at + 4], a.worst);
        EXPECT_EQ(LittleEndian(std::span(data).subspan(at + 5, 6)), a.raw);
        EXPECT_EQ(thresholds[at], a.id);
        EXPECT_EQ(thresholds[at + 1], a.threshold);
    }
    EXPECT_EQ(data[2 + 12 * drive.smart.size()], 0);  // the table ends with an empty entry
    EXPECT_EQ(std::accumulate(data.begin(), data.end(), 0) % 256, 0);
}

// Every refusal: the status it answers with, or no reply at all.
TEST(SimController, RefusedCommandsAnswerTheirFailureStatus) {
    Scenario scenario = DefaultScenario();
    scenario.disks[1].enclosure->drives[1].state_code = kDriveFailed;
    Bench bench(scenario);
    // Changing byte 5 damages the frame without changing its feature, which tells this case apart
    // from the mismatched-feature case.
    auto bad_frame = AtaFrame(0xD0);
    bad_frame[5] = 0x4E;
    auto erase_as_query = ShortPacket(0x23, 0x01, 0x00, 0x00);
    auto read_info_as_erase = ShortPacket(0x11);
    // Swapping the header keeps the command code valid, so only the header mismatch can explain
    // the silence.
    read_info_as_erase.header = testing::kEraseHeader;
    struct Case {
        const char* what;
        testing::Packet packet;
        std::optional<std::uint8_t> status;  // unset: no reply
    };
    const Case cases[] = {
        {"unknown command code", ShortPacket(0x42), 0xC0},
        {"operands where the filler belongs", ShortPacket(0x17, 0, 0, 0), 0xD0},
        {"flash command without its select byte", ShortPacket(0x20, 0x02, 0x00, 0x00), 0xD0},
        {"unknown set-parameter sub-code", ShortPacket(0x78, 0x44, 0xEF, 0xDF), 0xD0},
        {"ATA command for a failed drive", LongPacket(0xB1, 0xEC, 1, 0, AtaFrame(0xEC)), 0xE0},
        {"ATA command for port 2", LongPacket(0xB1, 0xEC, 2, 0, AtaFrame(0xEC)), 0xD0},
        {"ATA command with a damaged frame", LongPacket(0xB1, 0xD0, 0, 0, bad_frame), 0xD0},
        {"ATA frame of another feature", LongPacket(0xB1, 0xD1, 0, 0, AtaFrame(0xD0)), 0xD0},
        {"ATA fetch of nothing prepared", ShortPacket(0xB2, 0xD1, 0, 1), 0xE0},
        {"ATA fetch of part 5", ShortPacket(0xB2, 0xEC, 0, 5), 0xD0},
        {"erase sent with the query header", erase_as_query, std::nullopt},
        {"read-info sent with the erase header", read_info_as_erase, std::nullopt},
        {"ATA command in the short form", ShortPacket(0xB1, 0xEC, 0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        // Command returns no value when the controller stays silent; otherwise it returns the
        // reply sector, whose byte 48 holds the status.
        const auto reply = bench.Command(c.packet);
        ASSERT_EQ(reply.has_value(), c.status.has_value()) << c.what;
        if (reply) {
            EXPECT_EQ((*reply)[48], *c.status) << c.what;
        }
    }
}

}  // namespace
}  // namespace raid::sim
