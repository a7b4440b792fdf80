// Discovery against simulated disks: which drives are enclosures, what is learnt about each,
// and the status records it fills.
#include "device/discovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "monitor/status_decoder.hpp"
#include "monitor/status_text.hpp"
#include "sim/scenario.hpp"
#include "support/discovery_rig.hpp"

namespace raid::device {
namespace {

using testing::DiscoveryRig;
using ::testing::ElementsAre;

std::string Example(const char* name) {
    return std::string(RAID_EXAMPLES_DIR) + "/" + name;
}

TEST(Discovery, DefaultEnclosureIsFoundAndDescribed) {
    DiscoveryRig rig;
    ASSERT_EQ(rig.DiscoverAndPublish(), 1u);
    EXPECT_THAT(rig.selection.published.in_use(), ElementsAre(0x41u));
    EXPECT_EQ(rig.discovery.pass().probe_runs, 1u);

    const auto& enclosure = rig.disks.enclosure(1)->state();
    const EnclosureFacts& facts = rig.discovery.pass().facts[0];
    EXPECT_EQ(facts.bridge_type, 0);
    EXPECT_EQ(facts.capability & 0x83, 0x83);  // buzzer, schedule, query answered
    EXPECT_EQ(facts.menu_set, kMenuSetWithSchedule);
    EXPECT_EQ(facts.firmware_type, enclosure.flash.type_code);
    EXPECT_TRUE(facts.name_from_info);
    EXPECT_TRUE(facts.has_info);
    EXPECT_EQ(facts.disk.path, "sim:1");
    EXPECT_EQ(facts.disk.stable_id, "sim-disk-1");

    const auto& record = rig.records.status[1];
    EXPECT_EQ(record[monitor::status::kSlotNumber], 1);
    EXPECT_EQ(record[monitor::status::kValidMarker], 0xA0);
    EXPECT_EQ(monitor::RaidModeName(record[monitor::status::kRaidMode]), "Mirroring(RAID1)");
    EXPECT_EQ(monitor::DriveStateText(record, 0), "in service");
    EXPECT_EQ(monitor::DriveStateText(record, 1), "in service");
    EXPECT_EQ(monitor::ReadLittleEndian(record, monitor::status::kSystemCapacity, 6),
              rig.disks.enclosure(1)->RebuildTotal());
    EXPECT_EQ(record[monitor::status::kSensorStatus], 0xA0);
    EXPECT_EQ(monitor::ReadLittleEndian(record, monitor::status::kFanRpm, 2), enclosure.fan_rpm);
    EXPECT_EQ(monitor::DriveModelText(std::span(record).subspan(monitor::status::kHdd1Model, 40)),
              enclosure.drives[0].model);
    EXPECT_EQ(monitor::InfoFirmwareText(rig.records.information[1]),
              monitor::InfoFirmwareText(rig.discovery.pass().infos[1]));
    EXPECT_TRUE(rig.messages.messages.empty());
}

TEST(Discovery, TwoEnclosuresOnDrivesOneAndThree) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("two-enclosures.json")));
    ASSERT_EQ(rig.DiscoverAndPublish(), 2u);
    EXPECT_THAT(rig.selection.published.in_use(), ElementsAre(0x41u, 0x43u));

    const EnclosureFacts& second = rig.discovery.pass().facts[1];
    EXPECT_EQ(second.bridge_type, 1);
    EXPECT_EQ(second.menu_set, kMenuSetPlain);
    EXPECT_FALSE(second.port_swap);  // firmware 14 04 03: ports in order
    // No model text in the information answer: INQUIRY's vendor and product, byte-pair
    // swapped, padded with blanks to 40 bytes.
    EXPECT_FALSE(second.name_from_info);
    const auto& info = rig.records.information[3];
    EXPECT_EQ(monitor::DriveModelText(std::span(info).subspan(monitor::info::kModel, 40)),
              "SIMRAID STRIPE B");  // the first 16 bytes: vendor and half the product
    EXPECT_EQ(info[monitor::info::kModel + 39], ' ');
    EXPECT_EQ(monitor::InfoFirmwareText(info), "140403.1");
    EXPECT_EQ(monitor::RaidModeName(rig.records.status[3][monitor::status::kRaidMode]),
              "Striping(RAID0)");
    // A stripe without model text in the information answer is twice the smaller drive.
    EXPECT_EQ(monitor::ReadLittleEndian(rig.records.status[3], monitor::status::kSystemCapacity, 6),
              2u * 1953525168u);
}

TEST(Discovery, NoEnclosureProbesTwice) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("no-enclosure.json")));
    EXPECT_EQ(rig.DiscoverAndPublish(), 0u);
    EXPECT_EQ(rig.discovery.pass().probe_runs, 2u);
    EXPECT_EQ(rig.selection.published.count, 0u);
}

TEST(Discovery, SilentControllerIsCountedButNotListed) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("silent-controller.json")));
    EXPECT_EQ(rig.DiscoverAndPublish(), 0u);
    EXPECT_GT(rig.discovery.pass().physical_count, 0u);
}

TEST(Discovery, DegradedAndRebuildingEnclosures) {
    DiscoveryRig degraded(sim::LoadScenarioFile(Example("degraded.json")));
    ASSERT_EQ(degraded.DiscoverAndPublish(), 1u);
    EXPECT_EQ(monitor::DriveStateText(degraded.records.status[1], 1), "failed");

    DiscoveryRig rebuilding(sim::LoadScenarioFile(Example("rebuilding.json")));
    ASSERT_EQ(rebuilding.DiscoverAndPublish(), 1u);
    const auto& record = rebuilding.records.status[1];
    EXPECT_EQ(record[monitor::status::kRebuildStatus], monitor::kRebuildRunning);
    EXPECT_NE(record[monitor::status::kActivityFlags], 0);
    EXPECT_GE(record[monitor::status::kProgressPercent], 25);
    EXPECT_LT(record[monitor::status::kProgressPercent], 30);
    EXPECT_TRUE(rebuilding.records.runtime[0].rebuild_active);
}

// The revision byte of this binary firmware field has bit 4 clear: the controller lists the
// second drive first, and the console exchanges the two.
TEST(Discovery, PortSwapFromTheFirmwareRevision) {
    sim::Scenario scenario = sim::DefaultScenario();
    auto& enclosure = *scenario.disks[1].enclosure;
    enclosure.firmware = {0x15, 0x01, 0x00, 0x01, 0x41, 0x42, 0x00, 0x00};
    enclosure.drives[1].model = "SECOND PORT DRIVE";
    DiscoveryRig rig(scenario);
    ASSERT_EQ(rig.DiscoverAndPublish(), 1u);
    EXPECT_TRUE(rig.discovery.pass().facts[0].port_swap);
    EXPECT_TRUE(rig.records.runtime[0].port_swap);
    EXPECT_EQ(monitor::DriveModelText(
                  std::span(rig.records.status[1]).subspan(monitor::status::kHdd1Model, 40)),
              "SECOND PORT DRIVE");
}

TEST(Discovery, UnreadableVolumeGetsTypeFF) {
    class Inventory final : public StorageInventory {
      public:
        std::uint32_t LogicalDriveMask() override { return 0b1100; }  // C: and D:
        std::uint8_t DriveType(char) override { return kDriveTypeFixed; }
        VolumeQuery QueryVolume(char letter) override {
            if (letter == 'D') {
                return {};
            }
            return {true, VolumeExtent{1, 1 << 20, 1 << 30}};
        }
        std::string VolumeName(char) override { return {}; }
        std::optional<PhysicalDiskInfo> PhysicalDisk(std::uint8_t) override { return {}; }
    } inventory;
    DiscoveryRig rig;
    Discovery discovery(
        {rig.transport, rig.channel, rig.flash, inventory, rig.clock, rig.pump, rig.messages},
        rig.selection, rig.records, rig.closing);
    EXPECT_EQ(discovery.EnumerateDriveLetters(), 2u);
    discovery.ScanVolumes();
    ASSERT_EQ(discovery.pass().volume_count, 2u);
    EXPECT_EQ(discovery.pass().volumes[0].disk_number, 1);
    EXPECT_EQ(discovery.pass().volumes[0].starting_offset, 1u << 20);
    EXPECT_EQ(discovery.pass().volumes[1].drive_type, kDriveTypeUnopened);
    EXPECT_EQ(discovery.pass().volumes[1].length, 0u);
}

// Which status reads of the fill succeeded is kept per enclosure, and published with it: a
// failed read leaves its fields unknown instead of empty values passing for the enclosure's.
TEST(Discovery, KeepsWhichStatusReadsSucceeded) {
    using monitor::StatusRead;
    using Result = std::optional<CommandResult>;
    struct Case {
        const char* what;
        std::optional<std::uint8_t> failing_command;  // forced to status 0xE0
        std::uint8_t mode;
        bool drive_status_read;
        Result drive_status_failure;
        bool rebuild_status_read;
        Result rebuild_status_failure;
    };
    const Result refused = static_cast<CommandResult>(0xE0);
    const Case cases[] = {
        {"mirror", std::nullopt, sim::kModeMirroring, true, std::nullopt, true, std::nullopt},
        {"stripe: no rebuild status to read", std::nullopt, sim::kModeStriping, true, std::nullopt,
         false, std::nullopt},
        {"drive status refused", kCmdReadStatus, sim::kModeMirroring, false, refused, false,
         std::nullopt},
        {"rebuild status refused", kCmdReadProgress, sim::kModeMirroring, true, std::nullopt, false,
         refused},
    };
    for (const Case& c : cases) {
        sim::Scenario scenario = sim::DefaultScenario();
        scenario.disks[1].enclosure->mode = c.mode;
        if (c.failing_command) {
            scenario.disks[1].faults.forced_status = 0xE0;
            scenario.disks[1].faults.forced_status_command = *c.failing_command;
        }
        DiscoveryRig rig(scenario);
        ASSERT_EQ(rig.DiscoverAndPublish(), 1u) << c.what;  // listed all the same
        const monitor::StatusReads& reads = rig.records.runtime[0].reads;
        EXPECT_EQ(reads, rig.discovery.pass().facts[0].reads) << c.what;
        EXPECT_EQ(reads.Succeeded(StatusRead::kDriveStatus), c.drive_status_read) << c.what;
        EXPECT_EQ(reads.Failure(StatusRead::kDriveStatus), c.drive_status_failure) << c.what;
        EXPECT_EQ(reads.Succeeded(StatusRead::kRebuildStatus), c.rebuild_status_read) << c.what;
        EXPECT_EQ(reads.Failure(StatusRead::kRebuildStatus), c.rebuild_status_failure) << c.what;
        EXPECT_FALSE(reads.Failed(StatusRead::kControllerInfo)) << c.what;
        EXPECT_EQ(reads.AnyFailed(), c.failing_command.has_value()) << c.what;
    }
}

TEST(Discovery, AFailedDriveStatusLeavesEveryShownPartUnknownButTheSensors) {
    sim::Scenario scenario = sim::DefaultScenario();
    scenario.disks[1].faults.forced_status = 0xE0;
    scenario.disks[1].faults.forced_status_command = kCmdReadStatus;
    DiscoveryRig rig(scenario);
    ASSERT_EQ(rig.DiscoverAndPublish(), 1u);
    EXPECT_EQ(monitor::UnknownParts(rig.records.runtime[0].reads),
              monitor::shown::kMode | monitor::shown::kDrives | monitor::shown::kCapacity |
                  monitor::shown::kRebuild);
    // Nothing was filled: the record still says so itself.
    EXPECT_NE(rig.records.status[1][monitor::status::kValidMarker], monitor::status::kValid);
}

}  // namespace
}  // namespace raid::device
