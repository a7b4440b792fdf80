// Discovery against simulated disks: which drives are enclosures, what is learnt about each,
// and the status records it fills.
#include "discovery/discovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "discovery/discovery_report.hpp"
#include "events/device_list_comparison.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"
#include "sim/scenario.hpp"
#include "support/discovery_rig.hpp"
#include "support/recording_notifier.hpp"

namespace raid::discovery {
namespace {

using testing::DiscoveryRig;
using ::testing::ElementsAre;

// Builds the path of a scenario file in the examples directory, whose location is compiled in.
std::string Example(const char* name) {
    return std::string(RAID_EXAMPLES_DIR) + "/" + name;
}

TEST(Discovery, DefaultEnclosureIsFoundAndDescribed) {
    DiscoveryRig rig;
    // One probe run suffices when an enclosure answers; the no-enclosure scenario below needs two.
    ASSERT_EQ(rig.DiscoverAndPublish(), 1u);
    EXPECT_THAT(rig.selection.published.in_use(), ElementsAre(0x41u));
    EXPECT_EQ(rig.discovery.pass().probe_runs, 1u);

    const auto& enclosure = rig.disks.enclosure(1)->state();
    const EnclosureFacts& facts = rig.discovery.pass().facts[0];
    EXPECT_EQ(facts.bridge_type, 0);
    EXPECT_EQ(facts.capability & 0x83, 0x83);  // buzzer, schedule, query answered
    EXPECT_EQ(facts.menu_set, device::kMenuSetWithSchedule);
    EXPECT_EQ(facts.firmware_type, enclosure.flash.type_code);
    EXPECT_TRUE(facts.name_from_info);
    EXPECT_TRUE(facts.has_info);
    EXPECT_EQ(facts.disk.path, "sim:1");
    EXPECT_EQ(facts.disk.stable_id, "sim-disk-1");

    // Status and information records are indexed by physical drive number, while facts and runtime
    // are indexed by position in the found list. So drive 1's record is status[1], and its facts
    // are facts[0].
    const auto& record = rig.records.status[1];
    EXPECT_EQ(record[model::status::kSlotNumber], 1);
    EXPECT_EQ(record[model::status::kValidMarker], 0xA0);
    EXPECT_EQ(model::RaidModeName(record[model::status::kRaidMode]), "Mirroring(RAID1)");
    EXPECT_EQ(model::DriveStateText(record, 0), "in service");
    EXPECT_EQ(model::DriveStateText(record, 1), "in service");
    // The system capacity is a six-byte little-endian field and must equal the simulated
    // enclosure's rebuild total.
    EXPECT_EQ(model::ReadLittleEndian(record, model::status::kSystemCapacity, 6),
              rig.disks.enclosure(1)->RebuildTotal());
    EXPECT_EQ(record[model::status::kSensorStatus], 0xA0);
    EXPECT_EQ(model::ReadLittleEndian(record, model::status::kFanRpm, 2), enclosure.fan_rpm);
    EXPECT_EQ(model::DriveModelText(std::span(record).subspan(model::status::kHdd1Model, 40)),
              enclosure.drives[0].model);
    // The published information record matches the one gathered during the pass, compared through
    // its firmware text.
    EXPECT_EQ(model::InfoFirmwareText(rig.records.information[1]),
              model::InfoFirmwareText(rig.discovery.pass().infos[1]));
    // A clean discovery shows no message at all.
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(Discovery, TwoEnclosuresOnDrivesOneAndThree) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("two-enclosures.json")));
    ASSERT_EQ(rig.DiscoverAndPublish(), 2u);
    EXPECT_THAT(rig.selection.published.in_use(), ElementsAre(0x41u, 0x43u));

    // facts[1] is the enclosure on drive 3. It matched the second marker pair, so its bridge type
    // is 1.
    const EnclosureFacts& second = rig.discovery.pass().facts[1];
    EXPECT_EQ(second.bridge_type, 1);
    EXPECT_EQ(second.menu_set, device::kMenuSetPlain);
    EXPECT_FALSE(second.port_swap);  // firmware 14 04 03: ports in order
    // No model text in the information answer: INQUIRY's vendor and product, byte-pair
    // swapped, padded with blanks to 40 bytes.
    EXPECT_FALSE(second.name_from_info);
    const auto& info = rig.records.information[3];
    EXPECT_EQ(model::DriveModelText(std::span(info).subspan(model::info::kModel, 40)),
              "SIMRAID STRIPE B");  // the first 16 bytes: vendor and half the product
    // The last byte of the 40-byte model field is a blank, which shows the field is padded rather
    // than zero-filled.
    EXPECT_EQ(info[model::info::kModel + 39], ' ');
    EXPECT_EQ(model::InfoFirmwareText(info), "140403.1");
    EXPECT_EQ(model::RaidModeName(rig.records.status[3][model::status::kRaidMode]),
              "Striping(RAID0)");
    // A stripe without model text in the information answer is twice the smaller drive.
    EXPECT_EQ(model::ReadLittleEndian(rig.records.status[3], model::status::kSystemCapacity, 6),
              2u * 1953525168u);
}

TEST(Discovery, NoEnclosureProbesTwice) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("no-enclosure.json")));
    EXPECT_EQ(rig.DiscoverAndPublish(), 0u);
    // Without an enclosure, discovery probes a second time before giving up, and nothing is
    // published.
    EXPECT_EQ(rig.discovery.pass().probe_runs, 2u);
    EXPECT_EQ(rig.selection.published.count, 0u);
}

TEST(Discovery, SilentControllerIsCountedButNotListed) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("silent-controller.json")));
    EXPECT_EQ(rig.DiscoverAndPublish(), 0u);
    // A controller that never answers still counts among the physical drives, but it is not
    // listed.
    EXPECT_GT(rig.discovery.pass().physical_count, 0u);
}

// Another console has an enclosure disk open all through the discovery: a published enclosure
// keeps its place, so nothing is reported removed; a disk never identified is reported busy.
TEST(Discovery, ADiskInUseByAnotherConsoleIsKeptIfPublishedAndReportedBusy) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("two-enclosures.json")));
    ASSERT_EQ(rig.DiscoverAndPublish(), 2u);
    // A 20 ms lock wait keeps the test short while the other handle holds drive 3 for the whole
    // pass.
    rig.discovery.set_lock_wait(std::chrono::milliseconds(20));
    const device::OpenResult other = rig.disks.Open(device::PhysicalDrive(3));
    ASSERT_TRUE(other.ok());

    EXPECT_EQ(rig.discovery.CountPhysicalDrives(), 4u) << "a busy disk is there all the same";
    EXPECT_EQ(rig.discovery.RunDiscovery(), 2u);
    EXPECT_THAT(rig.discovery.pass().found.in_use(), ElementsAre(0x41u, 0x43u));
    model::ChangeLines lines;
    testing::RecordingNotifier notifier;
    bool appeared = false;
    // The previously published list is compared with this pass's list. There are no change lines
    // and no notifications, because the busy enclosure kept its place.
    events::CompareDeviceLists({rig.selection.published, rig.records.information,
                                rig.discovery.pass().found, rig.discovery.pass().infos},
                               lines, notifier, appeared);
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_TRUE(notifier.calls.empty());
    const EnclosureFacts& kept = rig.discovery.pass().facts[1];
    EXPECT_EQ(kept.disk.path, "sim:3");
    // The kept enclosure's firmware type agrees with what was published for it.
    EXPECT_EQ(kept.firmware_type, rig.records.runtime[1].firmware_type);
    const auto busy =
        std::find_if(rig.discovery.pass().disks.begin(), rig.discovery.pass().disks.end(),
                     [](const DiskOutcome& disk) { return disk.drive == 3; });
    ASSERT_NE(busy, rig.discovery.pass().disks.end());
    EXPECT_EQ(busy->verdict, DiskVerdict::kOpenFailed);
    EXPECT_TRUE(device::IsDiskInUse(busy->open_cause));
    // The outcome carries both a short error naming the drive and a cause that DescribeOutcome
    // turns into advice.
    EXPECT_EQ(busy->open_error, "physical drive 3: in use by another console");
    EXPECT_THAT(DescribeOutcome(*busy), ::testing::HasSubstr("in use by another program"));
    rig.disks.Close(other.handle);

    // Not published before: nothing is known of it, so it is not listed.
    DiscoveryRig fresh;
    fresh.discovery.set_lock_wait(std::chrono::milliseconds(20));
    const device::OpenResult held = fresh.disks.Open(device::PhysicalDrive(1));
    ASSERT_TRUE(held.ok());
    // Drive 1 is held from the start, so nothing is found. The outcome at index 1 of the disk list
    // is that drive, marked in use.
    EXPECT_EQ(fresh.DiscoverAndPublish(), 0u);
    EXPECT_EQ(fresh.discovery.pass().disks.at(1).drive, 1u);
    EXPECT_TRUE(device::IsDiskInUse(fresh.discovery.pass().disks.at(1).open_cause));
    fresh.disks.Close(held.handle);
}

// READ(10) requests that reached one simulated disk.
std::size_t ReadsOn(const DiscoveryRig& rig, std::uint8_t disk) {
    std::size_t reads = 0;
    for (const auto& request : rig.disks.requests()) {
        // Counts only requests to this disk whose CDB opcode is READ(10); any other command is not
        // counted.
        reads += request.disk == disk && request.cdb[0] == device::kOpcodeRead10 ? 1 : 0;
    }
    return reads;
}

// Pairs each published disk's verdict with its finding, so the whole list can be checked in one
// assertion. A skipped disk still carries a finding, kNoReply in these expectations.
std::vector<std::pair<DiskVerdict, ProbeFinding>> Verdicts(const DiscoveryRig& rig) {
    std::vector<std::pair<DiskVerdict, ProbeFinding>> verdicts;
    for (const DiskOutcome& disk : rig.discovery.published_disks()) {
        verdicts.emplace_back(disk.verdict, disk.identification.finding);
    }
    return verdicts;
}

// A SATA disk cannot be an enclosure: it is not probed, not a single read. A disk whose bus is
// unknown is probed, and so is the bridge that then fails the identification rule.
TEST(Discovery, OnlyDisksOnUsbOrAnUnknownBusAreProbed) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("plain-bridge.json")));
    EXPECT_EQ(rig.DiscoverAndPublish(), 0u);
    // Disk 0 is on SATA and skipped, disk 1 is a bridge that answers but fails the identity rule,
    // and disk 2 gives no reply.
    EXPECT_THAT(Verdicts(rig),
                ElementsAre(std::pair(DiskVerdict::kSkipped, ProbeFinding::kNoReply),
                            std::pair(DiskVerdict::kProbed, ProbeFinding::kIdentityRule),
                            std::pair(DiskVerdict::kProbed, ProbeFinding::kNoReply)));
    EXPECT_EQ(rig.discovery.published_disks()[0].disk.bus, device::DiskBus::kSata);
    // The skipped SATA disk saw no read at all, while disk 2 was read.
    EXPECT_EQ(ReadsOn(rig, 0), 0u);
    EXPECT_GT(ReadsOn(rig, 2), 0u);
    // The identity bytes that failed the rule are kept, so the report can quote them.
    EXPECT_EQ(rig.discovery.published_disks()[1].identification.identity,
              (std::array<std::uint8_t, 2>{0x50, 0x00}));
}

TEST(Discovery, ProbeAllProbesTheSataDisksToo) {
    DiscoveryRig rig(sim::LoadScenarioFile(Example("no-enclosure.json")));
    // With probe_all the SATA disks are probed too; both give no reply, and both were read.
    rig.discovery.set_probe_all(true);
    EXPECT_EQ(rig.DiscoverAndPublish(), 0u);
    EXPECT_THAT(Verdicts(rig),
                ElementsAre(std::pair(DiskVerdict::kProbed, ProbeFinding::kNoReply),
                            std::pair(DiskVerdict::kProbed, ProbeFinding::kNoReply)));
    EXPECT_GT(ReadsOn(rig, 0), 0u);
    EXPECT_GT(ReadsOn(rig, 1), 0u);
}

// What a bridge that does not answer as it should is taken for, by the way it fails.
TEST(Discovery, FailedProbesAreToldApart) {
    using Fault = void (*)(sim::Faults&);
    // Each case injects one fault into disk 1 of the default scenario. Silence gives no reply, a
    // damaged marker A gives unknown markers, failing reads give read failed, and forced status
    // 0x10 gives refused. A failed open stops before any probe, so the finding stays kNoReply.
    const struct {
        const char* name;
        Fault fault;
        DiskVerdict verdict;
        ProbeFinding finding;
    } cases[] = {
        {"silent", [](sim::Faults& f) { f.silent = true; }, DiskVerdict::kProbed,
         ProbeFinding::kNoReply},
        {"damaged marker", [](sim::Faults& f) { f.damaged_marker = sim::DamagedMarker::kA; },
         DiskVerdict::kProbed, ProbeFinding::kUnknownMarkers},
        {"reads fail",
         [](sim::Faults& f) {
             f.fail_reads_from = 1;
             f.fail_reads_count = 1000;
         },
         DiskVerdict::kProbed, ProbeFinding::kReadFailed},
        {"probe refused", [](sim::Faults& f) { f.forced_status = 0x10; }, DiskVerdict::kProbed,
         ProbeFinding::kRefused},
        {"open fails", [](sim::Faults& f) { f.open_fails = true; }, DiskVerdict::kOpenFailed,
         ProbeFinding::kNoReply},
    };
    for (const auto& c : cases) {
        sim::Scenario scenario = sim::DefaultScenario();
        c.fault(scenario.disks[1].faults);
        DiscoveryRig rig(scenario);
        EXPECT_EQ(rig.DiscoverAndPublish(), 0u) << c.name;
        // The default scenario yields two outcomes, and index 1 is the faulted disk.
        ASSERT_EQ(rig.discovery.published_disks().size(), 2u) << c.name;
        const DiskOutcome& bridge = rig.discovery.published_disks()[1];
        EXPECT_EQ(bridge.verdict, c.verdict) << c.name;
        EXPECT_EQ(bridge.identification.finding, c.finding) << c.name;
    }
}

TEST(Discovery, DegradedAndRebuildingEnclosures) {
    DiscoveryRig degraded(sim::LoadScenarioFile(Example("degraded.json")));
    ASSERT_EQ(degraded.DiscoverAndPublish(), 1u);
    // In degraded.json the second drive, index 1, is the failed one.
    EXPECT_EQ(model::DriveStateText(degraded.records.status[1], 1), "failed");

    DiscoveryRig rebuilding(sim::LoadScenarioFile(Example("rebuilding.json")));
    ASSERT_EQ(rebuilding.DiscoverAndPublish(), 1u);
    const auto& record = rebuilding.records.status[1];
    EXPECT_EQ(record[model::status::kRebuildStatus], model::kRebuildRunning);
    EXPECT_NE(record[model::status::kActivityFlags], 0);
    EXPECT_GE(record[model::status::kProgressPercent], 25);
    EXPECT_LT(record[model::status::kProgressPercent], 30);
    // runtime is indexed by position, so runtime[0] is the enclosure whose status is record 1.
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
    // The model given to the second port shows up in the HDD1 field, which proves the two drives
    // were exchanged.
    EXPECT_EQ(model::DriveModelText(
                  std::span(rig.records.status[1]).subspan(model::status::kHdd1Model, 40)),
              "SECOND PORT DRIVE");
}

TEST(Discovery, UnreadableVolumeGetsTypeFF) {
    // A fixed inventory whose mask sets bits 2 and 3, C: and D:, both fixed. D:'s volume query
    // returns an empty query.
    class Inventory final : public device::StorageInventory {
      public:
        std::uint32_t LogicalDriveMask() override { return 0b1100; }  // C: and D:
        std::uint8_t DriveType(char) override { return device::kDriveTypeFixed; }
        device::VolumeQuery QueryVolume(char letter) override {
            if (letter == 'D') {
                return {};
            }
            // C: lies on disk 1, starting at offset 1 << 20.
            return {true, device::VolumeExtent{1, 1 << 20, 1 << 30}};
        }
        std::string VolumeName(char) override { return {}; }
        std::optional<device::PhysicalDiskInfo> PhysicalDisk(std::uint8_t) override { return {}; }
    } inventory;
    DiscoveryRig rig;
    // A discovery built on the rig's other parts, with only the inventory replaced.
    Discovery discovery(
        {rig.transport, rig.channel, rig.flash, inventory, rig.clock, rig.pump, rig.messages},
        rig.selection, rig.records, rig.closing);
    EXPECT_EQ(discovery.EnumerateDriveLetters(), 2u);
    discovery.ScanVolumes();
    ASSERT_EQ(discovery.pass().volume_count, 2u);
    EXPECT_EQ(discovery.pass().volumes[0].disk_number, 1);
    EXPECT_EQ(discovery.pass().volumes[0].starting_offset, 1u << 20);
    // The unreadable D: keeps its place as the second volume, with the unopened type and zero
    // length.
    EXPECT_EQ(discovery.pass().volumes[1].drive_type, device::kDriveTypeUnopened);
    EXPECT_EQ(discovery.pass().volumes[1].length, 0u);
}

// Which status reads of the fill succeeded is kept per enclosure, and published with it: a
// failed read leaves its fields unknown instead of empty values passing for the enclosure's.
TEST(Discovery, KeepsWhichStatusReadsSucceeded) {
    using model::StatusRead;
    using Result = std::optional<device::CommandResult>;
    // Each case forces status 0xE0 on at most one command. It states whether the drive-status and
    // rebuild-status reads should succeed and what failure each records.
    struct Case {
        const char* what;
        std::optional<std::uint8_t> failing_command;  // forced to status 0xE0
        std::uint8_t mode;
        bool drive_status_read;
        Result drive_status_failure;
        bool rebuild_status_read;
        Result rebuild_status_failure;
    };
    // 0xE0 is cast straight to a CommandResult, the failure a forced status is expected to record.
    const Result refused = static_cast<device::CommandResult>(0xE0);
    const Case cases[] = {
        {"mirror", std::nullopt, sim::kModeMirroring, true, std::nullopt, true, std::nullopt},
        {"stripe: no rebuild status to read", std::nullopt, sim::kModeStriping, true, std::nullopt,
         false, std::nullopt},
        {"drive status refused", device::kCmdReadStatus, sim::kModeMirroring, false, refused, false,
         std::nullopt},
        {"rebuild status refused", device::kCmdReadProgress, sim::kModeMirroring, true,
         std::nullopt, false, refused},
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
        const model::StatusReads& reads = rig.records.runtime[0].reads;
        // The runtime record's reads equal the pass's facts, so what was published matches what
        // the pass learnt.
        EXPECT_EQ(reads, rig.discovery.pass().facts[0].reads) << c.what;
        EXPECT_EQ(reads.Succeeded(StatusRead::kDriveStatus), c.drive_status_read) << c.what;
        EXPECT_EQ(reads.Failure(StatusRead::kDriveStatus), c.drive_status_failure) << c.what;
        EXPECT_EQ(reads.Succeeded(StatusRead::kRebuildStatus), c.rebuild_status_read) << c.what;
        EXPECT_EQ(reads.Failure(StatusRead::kRebuildStatus), c.rebuild_status_failure) << c.what;
        EXPECT_FALSE(reads.Failed(StatusRead::kControllerInfo)) << c.what;
        // A stripe that skips the rebuild read does not count as a failure. So AnyFailed is true
        // only in the cases that force a command to fail.
        EXPECT_EQ(reads.AnyFailed(), c.failing_command.has_value()) << c.what;
    }
}

TEST(Discovery, AFailedDriveStatusLeavesEveryShownPartUnknownButTheSensors) {
    sim::Scenario scenario = sim::DefaultScenario();
    scenario.disks[1].faults.forced_status = 0xE0;
    scenario.disks[1].faults.forced_status_command = device::kCmdReadStatus;
    DiscoveryRig rig(scenario);
    ASSERT_EQ(rig.DiscoverAndPublish(), 1u);
    // With the drive-status read refused, mode, drives, capacity and rebuild are unknown, while
    // the sensors are not among the unknown parts.
    EXPECT_EQ(model::UnknownParts(rig.records.runtime[0].reads),
              model::shown::kMode | model::shown::kDrives | model::shown::kCapacity |
                  model::shown::kRebuild);
    // Nothing was filled: the record still says so itself.
    EXPECT_NE(rig.records.status[1][model::status::kValidMarker], model::status::kValid);
}

}  // namespace
}  // namespace raid::discovery
