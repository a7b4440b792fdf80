// The SMART read against the simulated enclosure: both drives' data, thresholds and IDENTIFY
// word 106, the drive-number swap, absent drives, and the tries of commands and parts under
// injected faults.
#include "monitor/smart_read.hpp"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "device/command_codes.hpp"
#include "model/smart_attributes.hpp"
#include "sim/scenario.hpp"
#include "support/discovery_rig.hpp"

namespace raid::monitor {
namespace {

constexpr std::uint8_t kEnclosureDisk = 1;  // the default scenario's enclosure
constexpr std::uint8_t kData = device::kSmartReadData;
constexpr std::uint8_t kThresholds = device::kSmartReadThresholds;
constexpr std::uint8_t kIdentify = device::kAtaIdentify;

// Gives the enclosure's two drives different IDENTIFY word 106 values and gives drive 1 only three
// attributes, so each kept block shows which drive it came from.
sim::Scenario TwoFormats() {
    sim::Scenario scenario = sim::DefaultScenario();
    auto& drives = scenario.disks[1].enclosure->drives;
    drives[0].sector_format = 0x6003;
    drives[1].sector_format = 0x4000;
    drives[1].smart.resize(3);
    return scenario;
}

struct SmartRig {
    explicit SmartRig(const sim::Scenario& scenario = TwoFormats()) : rig(scenario) {
        // Discovery must publish exactly one enclosure before SmartRead has anything to read.
        EXPECT_EQ(rig.DiscoverAndPublish(), 1u);
    }
    SmartReadReport Read(std::uint8_t feature) {
        // A fresh SmartRead is built for each call over the rig's shared channel, selection and
        // records. Every call writes into the same smart records, so one read's results stay for
        // the next.
        return SmartRead({rig.channel, rig.selection, rig.records, smart}).ReadSmart(feature);
    }
    // Installs an ATA fault on the enclosure's disk in the simulator.
    void Fail(const sim::AtaFault& fault) {
        sim::Faults faults;
        faults.ata_fails = fault;
        ASSERT_TRUE(rig.disks.SetFaults(kEnclosureDisk, faults));
    }
    // Counts the attributes listed for the given drive of enclosure 0, built from its kept data
    // and thresholds.
    std::size_t Rows(std::size_t drive) const {
        const auto& kept = smart.drives[0][drive];
        return model::SmartAttributeRows(kept.data, kept.thresholds).size();
    }

    testing::DiscoveryRig rig;
    model::SmartRecords smart;
};

TEST(SmartRead, ReadsDataThresholdsAndSectorFormatOfBothDrives) {
    SmartRig rig;
    rig.rig.selection.selected_device = 0;
    const SmartReadReport data = rig.Read(kData);
    const SmartReadReport thresholds = rig.Read(kThresholds);
    // The thresholds read sets thresholds_valid. Drive 0 lists the default 17 attributes and drive
    // 1 the 3 that TwoFormats left it.
    EXPECT_TRUE(data.done);
    EXPECT_FALSE(data.error);
    EXPECT_FALSE(thresholds.error);
    EXPECT_TRUE(rig.smart.thresholds_valid);
    EXPECT_EQ(rig.Rows(0), 17u);
    EXPECT_EQ(rig.Rows(1), 3u);
    EXPECT_EQ(rig.smart.drives[0][0].sector_format, 0x6003u);
    EXPECT_EQ(rig.smart.drives[0][1].sector_format, 0x4000u);
    EXPECT_FALSE(model::IsSectorFormatCode(rig.smart.drives[0][1]));
    // Reallocated sectors (entry 3 of the default table) carries its threshold.
    const auto rows =
        model::SmartAttributeRows(rig.smart.drives[0][0].data, rig.smart.drives[0][0].thresholds);
    EXPECT_EQ(rows[3].id, 0x05);
    EXPECT_EQ(rows[3].threshold, 140);
    EXPECT_EQ(rows[1].raw, 6075u);
    // After the read, current_device is the device that was selected, 0.
    EXPECT_EQ(rig.rig.selection.current_device, 0u);
}

TEST(SmartRead, SwappedPortsAskTheOtherDriveNumber) {
    SmartRig rig;
    // With the ports swapped, slot 0 receives what the drive numbered 1 returns, its 0x4000 word
    // and three attributes, and slot 1 gets the other drive's.
    rig.rig.records.runtime[0].port_swap = true;
    (void)rig.Read(kData);
    EXPECT_EQ(rig.smart.drives[0][0].sector_format, 0x4000u);
    EXPECT_EQ(rig.smart.drives[0][1].sector_format, 0x6003u);
    EXPECT_EQ(rig.Rows(0), 3u);
}

TEST(SmartRead, AbsentDriveGetsAnEmptyBlockAndTheAbsentCode) {
    sim::Scenario scenario = TwoFormats();
    scenario.disks[1].enclosure->drives[1].state_code = sim::kDriveAbsent;
    SmartRig rig(scenario);
    rig.smart.drives[0][1].data.fill(0x55);  // left from an earlier read
    const SmartReadReport report = rig.Read(kData);
    // An absent drive is not read and is no error: its stale block is cleared and its format set
    // to kSectorFormatAbsent, while the present drive is still read whole.
    EXPECT_FALSE(report.error);
    EXPECT_FALSE(report.drives[0][1].read);
    EXPECT_EQ(rig.Rows(1), 0u);
    EXPECT_EQ(rig.smart.drives[0][1].sector_format, model::smart::kSectorFormatAbsent);
    EXPECT_EQ(rig.Rows(0), 17u);
}

// With only the system disk there is no enclosure, and the read reports that it is not done.
TEST(SmartRead, NothingListedIsNotDone) {
    sim::Scenario scenario = sim::DefaultScenario();
    scenario.disks.resize(1);  // the system disk only
    testing::DiscoveryRig bare(scenario);
    (void)bare.DiscoverAndPublish();
    model::SmartRecords smart;
    EXPECT_FALSE(
        SmartRead({bare.channel, bare.selection, bare.records, smart}).ReadSmart(kData).done);
}

// Part 0 makes the whole command fail, while a nonzero part fails only that 128-byte part of the
// reply. times, when given, counts the failing attempts. echo, when given, is the value the faulty
// reply carries.
sim::AtaFault Ata(std::uint8_t feature, std::uint8_t part, std::optional<std::uint32_t> times = {},
                  std::optional<std::uint16_t> echo = {}) {
    sim::AtaFault fault;
    fault.feature = feature;
    fault.part = part;
    fault.times = times;
    fault.echo = echo;
    return fault;
}

// A fault counts across both drives, so `times` 4 exhausts exactly the first drive's tries.
struct FaultCase {
    const char* name;
    std::uint8_t read;  // the feature read
    sim::AtaFault fault;
    bool first_complete;
    bool second_complete;
    std::uint32_t first_format;  // IDENTIFY word 106 or code kept for the first drive
    bool first_format_is_code;
};

// Three failures leave the fourth attempt to succeed; four use up the first drive's tries and
// leave the second drive whole. A failed IDENTIFY keeps 0xFFF7 as a code, and four failures of its
// part 2 keep 0xFFFE. A failure in part 3 leaves the word read, and a wrong echo is kept as the
// code.
const FaultCase kFaultCases[] = {
    {"DataCommandThreeFailures", kData, Ata(kData, 0, 3), true, true, 0x6003, false},
    {"DataCommandFourFailures", kData, Ata(kData, 0, 4), false, true, 0x6003, false},
    {"DataPartThreeFailures", kData, Ata(kData, 2, 3), true, true, 0x6003, false},
    {"DataPartFourFailures", kData, Ata(kData, 2, 4), false, true, 0x6003, false},
    {"ThresholdPartFails", kThresholds, Ata(kThresholds, 4, 1), true, true, 0, false},
    {"ThresholdPartFourFailures", kThresholds, Ata(kThresholds, 4, 4), false, true, 0, false},
    {"IdentifyFails", kData, Ata(kIdentify, 0), true, true, 0xFFF7, true},
    {"IdentifyWordPartFourFailures", kData, Ata(kIdentify, 2, 4), true, true, 0xFFFE, true},
    {"IdentifyWordPartThreeFailures", kData, Ata(kIdentify, 2, 3), true, true, 0x6003, false},
    {"IdentifyOtherPartFails", kData, Ata(kIdentify, 3), true, true, 0x6003, false},
    {"IdentifyWrongEcho", kData, Ata(kIdentify, 0, 1, 0x1234), true, true, 0x1234, true},
    {"IdentifyWordPartWrongEcho", kData, Ata(kIdentify, 2, 4, 0x0102), true, true, 0x0102, true},
};

class SmartReadFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SmartReadFaults, TriesAndCodes) {
    const FaultCase& c = GetParam();
    SmartRig rig;
    // What an earlier read left: a part that never arrives keeps it.
    for (auto& drive : rig.smart.drives[0]) {
        drive.data.fill(0xAB);
        drive.thresholds.fill(0xAB);
    }
    rig.Fail(c.fault);
    const SmartReadReport report = rig.Read(c.read);
    EXPECT_EQ(report.drives[0][0].complete, c.first_complete);
    EXPECT_EQ(report.drives[0][1].complete, c.second_complete);
    // The report's error is set exactly when either drive's read is incomplete.
    EXPECT_EQ(report.error, !(c.first_complete && c.second_complete));
    if (c.read == kThresholds) {
        // thresholds_valid follows whether the thresholds read succeeded as a whole.
        EXPECT_EQ(rig.smart.thresholds_valid.load(), !report.error);
    } else {
        EXPECT_EQ(rig.smart.drives[0][0].sector_format, c.first_format);
        EXPECT_EQ(model::IsSectorFormatCode(rig.smart.drives[0][0]), c.first_format_is_code);
    }
    const auto& block =
        c.read == kData ? rig.smart.drives[0][0].data : rig.smart.drives[0][0].thresholds;
    // The 0xAB fill survives in the whole block when the command itself ran out of tries, and only
    // in the failing part when a part did. Every other part is overwritten.
    const bool part_failed = c.fault.feature == c.read && c.fault.part != 0 && !c.first_complete;
    const bool command_failed = c.fault.feature == c.read && c.fault.part == 0 && !c.first_complete;
    for (std::size_t part = 1; part <= SmartRead::kParts; ++part) {
        const auto first = block.begin() + (part - 1) * 128;
        const bool kept = command_failed || (part_failed && part == c.fault.part);
        EXPECT_EQ(std::all_of(first, first + 128, [](std::uint8_t b) { return b == 0xAB; }), kept)
            << "part " << part;
    }
}

// Test names come from the cases' name field.
INSTANTIATE_TEST_SUITE_P(Faults, SmartReadFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace raid::monitor
