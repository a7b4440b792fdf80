// The command channel against the simulated enclosure: every command's round trip, the waiting
// limits in virtual time, and each way a controller or disk can fail.
#include "device/command_channel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "device/command_codes.hpp"
#include "model/ata_text.hpp"
#include "support/sim_rig.hpp"

namespace raid::device {
namespace {

using ::testing::ElementsAreArray;
using testing::SimRig;

// The physical drive behind which the simulated enclosure answers; faults and ScopedDisk handles
// in these tests all target it.
constexpr std::uint8_t kEnclosureDrive = 1;

// Starts from default Faults and lets a lambda change only the fields a case is about, so one
// case's fault does not carry into the next.
sim::Faults WithFaults(void (*set)(sim::Faults&)) {
    sim::Faults faults;
    set(faults);
    return faults;
}

// Each test gets a fresh SimRig and a zeroed reply sector; Execute runs a command through the
// rig's channel and leaves the reply in answer_.
class CommandChannelTest : public ::testing::Test {
  protected:
    // An ASSERT in a void helper only returns from the helper; the failure is still recorded, but
    // the calling test keeps running.
    void SetFaults(const sim::Faults& faults) {
        ASSERT_TRUE(rig_.disks.SetFaults(kEnclosureDrive, faults));
    }
    CommandResult Execute(std::uint8_t code) { return rig_.channel.ExecuteCommand(code, answer_); }

    SimRig rig_;
    ReplySector answer_{};
};

TEST_F(CommandChannelTest, ProbeCostsTheProtocolFloor) {
    EXPECT_EQ(Execute(kCmdProbe), CommandResult::kDone);
    EXPECT_EQ(rig_.channel.bridge_type(), 0);
    EXPECT_EQ(rig_.channel.controller_status(), kStatusSuccess);
    // 16 packet sectors, no repeated neighbours, then one poll: separator and reply sector.
    const auto lbas = rig_.ReadLbas();
    // 16 packet sectors, then the separator read at 17 and the single reply poll at 18.
    ASSERT_EQ(lbas.size(), 18u);
    EXPECT_EQ(lbas[16], kSeparatorSector);
    EXPECT_EQ(lbas[17], kReplySector);
    // Messages are processed before every packet sector and every poll.
    EXPECT_EQ(rig_.pump.calls, 17u);
    // The channel closes the disk it opened once the command is finished.
    EXPECT_EQ(rig_.disks.open_handles(), 0u);
}

TEST_F(CommandChannelTest, ReadInfoCarriesTheFirmwareField) {
    ASSERT_EQ(Execute(kCmdReadInfo), CommandResult::kDone);
    const auto& enclosure = rig_.disks.enclosure(kEnclosureDrive)->state();
    EXPECT_TRUE(
        std::equal(enclosure.firmware.begin(), enclosure.firmware.end(), answer_.begin() + 88));
    EXPECT_FALSE(
        model::FirmwareText(std::span<const std::uint8_t, 8>(answer_.data() + 88, 8)).empty());
}

TEST_F(CommandChannelTest, StatusAndProgressAnswerTheirLayouts) {
    ASSERT_EQ(Execute(kCmdReadStatus), CommandResult::kDone);
    // Status reports the mode at byte 80 and a drive state at bytes 84 and 160; the progress reply
    // reuses byte 84 for the rebuild state.
    EXPECT_EQ(answer_[80], sim::kModeMirroring);
    EXPECT_EQ(answer_[84], sim::kDriveInService);
    EXPECT_EQ(answer_[160], sim::kDriveInService);
    ASSERT_EQ(Execute(kCmdReadProgress), CommandResult::kDone);
    EXPECT_EQ(answer_[84], sim::kRebuildNone);
}

TEST_F(CommandChannelTest, SettingsCommandsChangeWhatTheInformationAnswerReports) {
    ASSERT_EQ(Execute(kCmdBuzzerMuteOn), CommandResult::kDone);
    ASSERT_EQ(Execute(kCmdReadInfo), CommandResult::kDone);
    // Byte 130 of the information reply follows the buzzer mute setting.
    EXPECT_EQ(answer_[130], sim::kBuzzerMuted);
    ASSERT_EQ(Execute(kCmdBuzzerMuteOff), CommandResult::kDone);
    ASSERT_EQ(Execute(kCmdReadInfo), CommandResult::kDone);
    EXPECT_EQ(answer_[130], sim::kBuzzerEnabled);

    // 0x72-0x75 choose off and the three presets; 0x78 sub-code 0x02 sets any period.
    ASSERT_EQ(Execute(kCmdSetBackupPeriodFirst + 2), CommandResult::kDone);
    ASSERT_EQ(Execute(kCmdReadInfo), CommandResult::kDone);
    // After a preset is chosen, the test only checks that bytes 131 and 137 of the information
    // reply are equal.
    EXPECT_EQ(answer_[131], answer_[137]);
    // The third argument, 3, is the period value; it is expected back at byte 131.
    rig_.channel.SetCommandParameters(kCmdSetParameter, kParamBackupPeriod, 3, 0xDF);
    ASSERT_EQ(Execute(kCmdSetParameter), CommandResult::kDone);
    ASSERT_EQ(Execute(kCmdReadInfo), CommandResult::kDone);
    EXPECT_EQ(answer_[131], 3);
}

TEST_F(CommandChannelTest, ParameterRegistersAreSentOnlyForTheirCodes) {
    rig_.channel.SetCommandParameters(kCmdSetParameter, kParamCapabilities, 0xEF, 0xDF);
    ASSERT_EQ(Execute(kCmdSetParameter), CommandResult::kDone);
    // The reply echoes the code and the operand, which shows the controller received the
    // registers.
    EXPECT_EQ(answer_[reply::kParamEchoCodeOffset], kCmdSetParameter);
    EXPECT_EQ(answer_[reply::kParamEchoOperandOffset], kParamCapabilities);
    const auto& packet = rig_.channel.packet().bytes();
    // The operand register goes in packet byte 13, right after the command code in byte 12.
    EXPECT_EQ(packet[13], kParamCapabilities);

    // The registers stay set, but a code outside 0x76-0x78 sends the filler.
    ASSERT_EQ(Execute(kCmdReadStatus), CommandResult::kDone);
    // Bytes 12 to 15 hold the code, then the filler 0xCF 0xDF 0xEF in place of the registers.
    EXPECT_THAT(rig_.channel.packet().bytes().subspan(12, 4),
                ElementsAreArray(
                    {kCmdReadStatus, std::uint8_t{0xCF}, std::uint8_t{0xDF}, std::uint8_t{0xEF}}));
}

TEST_F(CommandChannelTest, FlashEraseProgramAndReadBack) {
    const ScopedDisk disk(rig_.transport, PhysicalDrive(kEnclosureDrive));
    ASSERT_TRUE(disk.ok());
    constexpr std::uint32_t kAddress = 0x12000;
    std::array<std::uint8_t, 128> block{};

    ASSERT_EQ(rig_.channel.SpiEraseSector(disk.handle(), kAddress), CommandResult::kDone);
    // The last 128-byte block of the 4096-byte sector is read, so the check covers the far end of
    // the erase and not just its first block.
    ASSERT_EQ(rig_.channel.SpiReadBlock(disk.handle(), kAddress + 4096 - 128, block),
              CommandResult::kDone);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](auto b) { return b == 0xFF; }));

    std::array<std::uint8_t, 128> data{};
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    // Data bytes go out as sectors 0x300 plus the byte, so bytes 40 and 41 both become sector
    // 0x300 and need a separator between them.
    data[40] = data[41] = 0x00;  // two equal neighbours: the separator sets them apart
    ASSERT_EQ(rig_.channel.SpiProgramBlock(disk.handle(), kAddress, data), CommandResult::kDone);
    ASSERT_EQ(rig_.channel.SpiReadBlock(disk.handle(), kAddress, block), CommandResult::kDone);
    EXPECT_EQ(block, data);

    // The program packet went out as 144 sectors plus one separator per repeated neighbour.
    const auto lbas = rig_.ReadLbas();
    // 12 header sectors + 128 data sectors + 4 checksum sectors = 144, plus the separator found
    // here.
    const std::array<std::uint32_t, 3> kRepeat{0x300, kSeparatorSector, 0x300};
    EXPECT_NE(std::search(lbas.begin(), lbas.end(), kRepeat.begin(), kRepeat.end()), lbas.end());
}

TEST_F(CommandChannelTest, AtaIdentifyAndSmartComeInFourParts) {
    ASSERT_EQ(rig_.channel.AtaCommand(kAtaIdentify, 0, answer_), CommandResult::kDone);
    EXPECT_EQ(answer_[reply::kAtaEchoCodeOffset], kCmdAtaCommand);
    EXPECT_EQ(answer_[reply::kAtaEchoOperandOffset], kAtaIdentify);
    std::array<std::uint8_t, 512> identify{};
    // The 512-byte IDENTIFY block comes in four 128-byte parts numbered from 1; part p lands at
    // offset 128 * (p - 1).
    for (std::uint8_t part = 1; part <= 4; ++part) {
        ASSERT_EQ(rig_.channel.AtaFetch(kAtaIdentify, 0, part, answer_), CommandResult::kDone);
        EXPECT_EQ(answer_[reply::kAtaEchoCodeOffset], kCmdAtaFetch);
        std::copy_n(answer_.begin() + reply::kDataOffset, 128, identify.begin() + 128 * (part - 1));
    }
    const auto& drive = rig_.disks.enclosure(kEnclosureDrive)->state().drives[0];
    // Bytes 212 and 213 are ATA word 106, read little-endian.
    EXPECT_EQ(identify[212] | identify[213] << 8, drive.sector_format);
    // The model string is ATA words 27 to 46 (bytes 54 to 93), stored byte-swapped; the substr
    // drops the space padding.
    EXPECT_EQ(
        model::UnswapAtaText(std::span(identify).subspan(54, 40)).substr(0, drive.model.size()),
        drive.model);

    // Operand 1 selects the second drive, which is why drives[1] is compared.
    ASSERT_EQ(rig_.channel.AtaCommand(kSmartReadData, 1, answer_), CommandResult::kDone);
    ASSERT_EQ(rig_.channel.AtaFetch(kSmartReadData, 1, 1, answer_), CommandResult::kDone);
    const auto& attributes = rig_.disks.enclosure(kEnclosureDrive)->state().drives[1].smart;
    ASSERT_FALSE(attributes.empty());
    // SMART data starts with a 2-byte revision, so the first attribute's id is at data byte 2.
    EXPECT_EQ(answer_[reply::kDataOffset + 2], attributes[0].id);
}

// The waiting limits: 1000 ms for the probe, 3000 ms for other short commands, and three
// polls for the ATA commands, which give up after the fourth.
TEST_F(CommandChannelTest, SilentControllerIsPolledUntilEachLimit) {
    // A silent controller never answers, so each command runs until its limit.
    SetFaults(WithFaults([](sim::Faults& f) { f.silent = true; }));
    struct Case {
        std::uint8_t code;
        std::uint64_t limit_ms;
    };
    for (const Case c : {Case{kCmdProbe, 1000}, Case{kCmdReadInfo, 3000}}) {
        rig_.disks.ClearRecord();
        const std::uint64_t start = rig_.clock.NowMs();
        EXPECT_EQ(Execute(c.code), CommandResult::kNoReply);
        // A reply that never comes leaves 0xF2 as the controller status.
        EXPECT_EQ(rig_.channel.controller_status(), 0xF2);
        // Polls are 10 ms apart: the last poll is the first at or past the limit.
        const auto& requests = rig_.disks.requests();
        const std::uint64_t last_poll = requests.back().time_ms - start;
        EXPECT_GE(last_poll, c.limit_ms);
        EXPECT_LT(last_poll, c.limit_ms + 10);
        // Polls run every 10 ms from the start through the limit: 1000 / 10 + 1 = 101 reads for
        // the probe and 301 for ReadInfo.
        EXPECT_EQ(rig_.ReadsOf(kReplySector), c.limit_ms / 10 + 1);
    }
    rig_.disks.ClearRecord();
    EXPECT_EQ(rig_.channel.AtaCommand(kAtaIdentify, 0, answer_), CommandResult::kNoReply);
    // The ATA limit counts polls rather than time: three, then a fourth, after which it gives up.
    EXPECT_EQ(rig_.ReadsOf(kReplySector), 4u);
}

TEST_F(CommandChannelTest, ReplyDelayedByPollsOrTimeStillArrives) {
    // A reply held back for 5 polls arrives on the sixth read, well inside the 3000 ms limit.
    SetFaults(WithFaults([](sim::Faults& f) { f.reply_delay_polls = 5; }));
    EXPECT_EQ(Execute(kCmdReadStatus), CommandResult::kDone);
    EXPECT_EQ(rig_.ReadsOf(kReplySector), 6u);

    // Delayed past the ATA limit of three polls, the same reply is lost.
    SetFaults(WithFaults([](sim::Faults& f) { f.reply_delay_polls = 4; }));
    EXPECT_EQ(rig_.channel.AtaCommand(kAtaIdentify, 0, answer_), CommandResult::kNoReply);

    // 900 ms is inside the 1000 ms probe limit; 1100 ms is past it.
    SetFaults(WithFaults([](sim::Faults& f) { f.reply_delay_ms = 900; }));
    EXPECT_EQ(Execute(kCmdProbe), CommandResult::kDone);
    SetFaults(WithFaults([](sim::Faults& f) { f.reply_delay_ms = 1100; }));
    EXPECT_EQ(Execute(kCmdProbe), CommandResult::kNoReply);
}

TEST_F(CommandChannelTest, DamagedOrMixedMarkersAreNoReply) {
    // The unary + turns each captureless lambda into a plain function pointer, so the braced list
    // has one element type that WithFaults accepts.
    for (const auto set : {+[](sim::Faults& f) { f.mixed_markers = true; },
                           +[](sim::Faults& f) { f.damaged_marker = sim::DamagedMarker::kA; },
                           +[](sim::Faults& f) {
                               f.damaged_marker = sim::DamagedMarker::kB;
                               f.damaged_byte = 15;
                           }}) {
        SetFaults(WithFaults(set));
        EXPECT_EQ(Execute(kCmdProbe), CommandResult::kNoReply);
    }
}

TEST_F(CommandChannelTest, MarkerPairOneIsRecognised) {
    // This test builds its own rig, because the fixture's rig has already been built from the
    // default scenario; disks[1] is the enclosure drive.
    sim::Scenario scenario = sim::DefaultScenario();
    scenario.disks[1].enclosure->marker_pair = 1;
    SimRig rig(scenario);
    ReplySector answer{};
    EXPECT_EQ(rig.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
    EXPECT_EQ(rig.channel.bridge_type(), 1);
}

TEST_F(CommandChannelTest, ControllerStatusBecomesTheResult) {
    struct Case {
        std::uint8_t status;
        std::uint8_t result;
    };
    // Statuses 0x20 and 0x00 both give 0, 0x10 and 0xC0 pass through as they are, and 0x30 and
    // 0x21 both become 0xF4.
    for (const Case c : {Case{0x20, 0x00}, Case{0x00, 0x00}, Case{0x10, 0x10}, Case{0xC0, 0xC0},
                         Case{0x30, 0xF4}, Case{0x21, 0xF4}}) {
        // Clears the previous iteration's forced status before the next one is set.
        SetFaults(WithFaults([](sim::Faults&) {}));
        sim::Faults faults;
        faults.forced_status = c.status;
        SetFaults(faults);
        EXPECT_EQ(Code(Execute(kCmdReadStatus)), c.result) << "status " << int{c.status};
    }
}

TEST_F(CommandChannelTest, SpiReadCopiesDataOnlyOnStatus20) {
    const ScopedDisk disk(rig_.transport, PhysicalDrive(kEnclosureDrive));
    std::array<std::uint8_t, 128> block;
    // The 0xAB fill shows whether the channel wrote to the block at all.
    block.fill(0xAB);
    sim::Faults faults;
    faults.forced_status = 0x00;
    SetFaults(faults);
    // With status 0x00 the command counts as done, but the block must stay untouched.
    EXPECT_EQ(rig_.channel.SpiReadBlock(disk.handle(), 0, block), CommandResult::kDone);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](auto b) { return b == 0xAB; }));

    // Without a forced status, the simulator reports its own status and the data is copied.
    faults.forced_status.reset();
    SetFaults(faults);
    EXPECT_EQ(rig_.channel.SpiReadBlock(disk.handle(), 0, block), CommandResult::kDone);
    EXPECT_NE(block[0], 0xAB);
}

TEST_F(CommandChannelTest, DiskFailuresGiveTheChannelsOwnCodes) {
    // The 0x5A sentinel shows that a failed command writes nothing into the reply sector.
    answer_.fill(0x5A);
    SetFaults(WithFaults([](sim::Faults& f) { f.open_fails = true; }));
    EXPECT_EQ(Execute(kCmdProbe), CommandResult::kDiskNotOpened);
    EXPECT_TRUE(std::all_of(answer_.begin(), answer_.end(), [](auto b) { return b == 0x5A; }));

    // The seventh read is a packet sector: the packet stops there and nothing is copied.
    SetFaults(WithFaults([](sim::Faults& f) { f.fail_reads_from = 7; }));
    rig_.disks.ClearRecord();
    EXPECT_EQ(Execute(kCmdProbe), CommandResult::kSequenceReadFailed);
    // The packet stops at the failed read: reads 1 to 6 succeed and read 7 fails, so 7 sectors are
    // recorded.
    EXPECT_EQ(rig_.ReadLbas().size(), 7u);
    EXPECT_TRUE(std::all_of(answer_.begin(), answer_.end(), [](auto b) { return b == 0x5A; }));

    // Read 18 is the first poll of the reply sector (read 17 is its separator).
    SetFaults(WithFaults([](sim::Faults& f) { f.fail_reads_from = 18; }));
    EXPECT_EQ(Execute(kCmdProbe), CommandResult::kReplyReadFailed);
    // A failed separator read before a poll is ignored.
    SetFaults(WithFaults([](sim::Faults& f) { f.fail_reads_from = 17; }));
    EXPECT_EQ(Execute(kCmdProbe), CommandResult::kDone);
    // The handle count is checked after the failing runs as well, so a handle left open by any of
    // them would show here.
    EXPECT_EQ(rig_.disks.open_handles(), 0u);
}

TEST_F(CommandChannelTest, NoTargetMeansNotOpened) {
    class NoTarget final : public CommandTarget {
      public:
        // With no target drive, the channel has nothing to open and must report kDiskNotOpened.
        std::optional<DiskSelector> CommandTargetDrive() const override { return std::nullopt; }
    } none;
    CommandChannel channel(rig_.transport, rig_.clock, rig_.pump, none);
    EXPECT_EQ(channel.ExecuteCommand(kCmdProbe, answer_), CommandResult::kDiskNotOpened);
}

}  // namespace
}  // namespace raid::device
