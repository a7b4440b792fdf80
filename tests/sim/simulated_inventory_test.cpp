// The simulated disks as discovery sees them: drives, volumes and device changes as disks
// are plugged and unplugged.
#include "sim/simulated_inventory.hpp"

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "sim/simulated_device_changes.hpp"

namespace raid::sim {
namespace {

// Plain disks 0 and 2, an enclosure on 1 that the timeline unplugs at 10 s, and an
// enclosure on 3 that starts unplugged.
Scenario FourDisks() {
    Scenario scenario = DefaultScenario();
    DiskState plain = *scenario.FindDisk(0);
    plain.number = 2;
    scenario.disks.push_back(plain);
    DiskState enclosure = *scenario.FindDisk(1);
    enclosure.number = 3;
    enclosure.plugged = false;
    scenario.disks.push_back(enclosure);
    TimelineEvent unplug;
    unplug.at_ms = 10'000;
    unplug.disk = 1;
    unplug.change.plugged = false;
    scenario.timeline.push_back(unplug);
    return scenario;
}

TEST(SimulatedInventory, PluggedDisksAreDrivesAndPlainDisksKeepTheirLetters) {
    platform::VirtualClock clock;
    SimulatedDisks disks(FourDisks(), clock);
    SimulatedInventory inventory(disks);

    ASSERT_TRUE(inventory.PhysicalDisk(1).has_value());
    EXPECT_EQ(inventory.PhysicalDisk(1)->path, "sim:1");
    EXPECT_EQ(inventory.PhysicalDisk(1)->stable_id, "sim-disk-1");
    EXPECT_FALSE(inventory.PhysicalDisk(3).has_value()) << "unplugged";
    EXPECT_FALSE(inventory.PhysicalDisk(4).has_value()) << "no such disk";

    EXPECT_EQ(inventory.LogicalDriveMask(), 0b1100u);  // C: disk 0, D: disk 2
    const device::VolumeQuery d = inventory.QueryVolume('D');
    ASSERT_TRUE(d.opened && d.extent.has_value());
    EXPECT_EQ(d.extent->disk_number, 2);
    EXPECT_EQ(d.extent->starting_offset, SimulatedInventory::kVolumeStart);
    EXPECT_EQ(d.extent->length, SimulatedInventory::kVolumeLength);
    EXPECT_EQ(inventory.DriveType('D'), device::kDriveTypeFixed);
    EXPECT_EQ(inventory.VolumeName('D'), "D:");

    disks.SetPlugged(0, false);
    EXPECT_EQ(inventory.LogicalDriveMask(), 0b1000u) << "D: stays D:";
    EXPECT_FALSE(inventory.QueryVolume('C').opened);
    EXPECT_EQ(inventory.DriveType('C'), device::kDriveTypeUnknown);
    EXPECT_FALSE(inventory.QueryVolume('E').opened);

    clock.Advance(10'000);
    EXPECT_FALSE(inventory.PhysicalDisk(1).has_value()) << "the timeline unplugged it";
}

TEST(SimulatedDeviceChanges, ReportsEachChangeOfThePluggedDisksOnce) {
    platform::VirtualClock clock;
    SimulatedDisks disks(FourDisks(), clock);
    SimulatedDeviceChanges changes(disks);
    EXPECT_EQ(changes.FileDescriptor(), -1);
    EXPECT_FALSE(changes.TakeChanges());

    disks.SetPlugged(3, true);
    EXPECT_TRUE(changes.TakeChanges());
    EXPECT_FALSE(changes.TakeChanges());

    clock.Advance(9'999);
    EXPECT_FALSE(changes.TakeChanges());
    clock.Advance(1);
    EXPECT_TRUE(changes.TakeChanges()) << "the timeline unplugged disk 1";

    // Out and back in between two calls: the same disks are plugged, nothing to report.
    disks.SetPlugged(2, false);
    disks.SetPlugged(2, true);
    EXPECT_FALSE(changes.TakeChanges());
}

}  // namespace
}  // namespace raid::sim
