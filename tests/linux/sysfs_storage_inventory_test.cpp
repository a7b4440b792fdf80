// Disk and volume discovery on Linux, against small sysfs trees laid out as the kernel lays
// out its own: /sys/block/<disk> a link into the SCSI device's directory, `device` a link up
// to the device named by its SCSI address.
#include "os/linux/sysfs_storage_inventory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "os/linux/sg_disk_backend.hpp"
#include "os/linux/sysfs_polling_changes.hpp"
#include "os/linux/udev_device_changes.hpp"
#include "platform/clock.hpp"

namespace raid::os::linux_os {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A root directory with a fake /sys, /proc/self/mountinfo and /dev/disk/by-id.
class FakeTree {
  public:
    FakeTree() {
        std::string pattern = (fs::temp_directory_path() / "raid-sysfs-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr) << "cannot make a temporary directory";
        root_ = pattern;
        fs::create_directories(root_ / "sys/block");
        fs::create_directories(root_ / "proc/self");
        fs::create_directories(root_ / "dev/disk/by-id");
        Write("proc/self/mountinfo", "");
    }
    ~FakeTree() { fs::remove_all(root_); }

    const fs::path& root() const { return root_; }

    // A disk whose device is named `address`: a SCSI address ("6:0:0:0") for SCSI disks, a
    // name of another kind ("nvme0", "virtio1") for other disks, or empty for no device.
    // `parent` is where the device sits in the device tree, below /sys/devices.
    void AddDisk(const std::string& name, const std::string& address,
                 const std::string& dev = "8:0", std::uint64_t sectors = 1 << 20,
                 bool removable = false, const std::string& parent = "platform") {
        const fs::path device_dir = fs::path("sys/devices") / parent / address;
        fs::create_directories(root_ / device_dir);
        const fs::path disk_dir = device_dir / "block" / name;
        fs::create_directories(root_ / disk_dir);
        fs::create_directory_symlink(fs::path("..") / ".." / disk_dir, root_ / "sys/block" / name);
        if (!address.empty()) {
            fs::create_directory_symlink(fs::path("../../..") / address,
                                         root_ / disk_dir / "device");
        }
        Write(disk_dir / "dev", dev + "\n");
        Write(disk_dir / "size", fmt::format("{}\n", sectors));
        Write(disk_dir / "removable", removable ? "1\n" : "0\n");
    }
    void AddPartition(const std::string& disk, const std::string& name, const std::string& dev,
                      std::uint64_t start, std::uint64_t sectors) {
        const fs::path dir = fs::path("sys/block") / disk / name;
        fs::create_directories(root_ / dir);
        Write(dir / "dev", dev + "\n");
        Write(dir / "start", fmt::format("{}\n", start));
        Write(dir / "size", fmt::format("{}\n", sectors));
        Write(dir / "partition", "1\n");
    }
    void RemoveDisk(const std::string& name) { fs::remove(root_ / "sys/block" / name); }
    // One line of the mount table; the mount point is written escaped, as the kernel does.
    void Mount(const std::string& dev, const std::string& escaped_mount_point,
               const std::string& source, const std::string& type = "ext4") {
        ++mount_id_;
        mountinfo_ += fmt::format("{0} 1 {1} / {2} rw,relatime shared:{0} - {3} {4} rw\n",
                                  mount_id_, dev, escaped_mount_point, type, source);
        Write("proc/self/mountinfo", mountinfo_);
    }
    void ClearMounts() {
        mountinfo_.clear();
        Write("proc/self/mountinfo", mountinfo_);
    }
    void AddById(const std::string& link, const std::string& device) {
        fs::create_symlink(fs::path("../..") / device, root_ / "dev/disk/by-id" / link);
    }
    void Write(const fs::path& relative, const std::string& text) {
        std::ofstream(root_ / relative) << text;
    }

  private:
    fs::path root_;
    std::string mountinfo_;
    int mount_id_ = 20;
};

TEST(SysfsStorageInventory, DrivesAreTheWholeScsiDisksInAddressOrder) {
    FakeTree tree;
    tree.AddDisk("sdb", "10:0:0:0");
    tree.AddDisk("sda", "2:0:0:0");
    tree.AddDisk("sdc", "2:0:1:0");
    tree.AddDisk("sdd", "2:0:0:1");
    tree.AddDisk("sr0", "0:0:0:0");    // an optical drive, though on a SCSI address
    tree.AddDisk("loop0", "");         // no device behind it
    tree.AddDisk("nvme0n1", "nvme0");  // not a SCSI device
    tree.AddDisk("vda", "virtio1");
    SysfsStorageInventory inventory(tree.root());

    EXPECT_THAT(inventory.PhysicalDrivePaths(),
                ElementsAre("/dev/sda", "/dev/sdd", "/dev/sdc", "/dev/sdb"));
    ASSERT_TRUE(inventory.PhysicalDisk(3).has_value());
    EXPECT_EQ(inventory.PhysicalDisk(3)->path, "/dev/sdb");
    EXPECT_FALSE(inventory.PhysicalDisk(4).has_value());
    EXPECT_THAT(inventory.problems(), IsEmpty());
}

// A disk's bus is the bus device nearest to it on its device path, as the kernel lays out USB
// (bulk-only and UAS alike), SATA and virtual SCSI disks; a path through none is unknown.
TEST(SysfsStorageInventory, EachDriveHasTheBusItsDevicePathRunsThrough) {
    struct Case {
        const char* name;
        const char* parent;
        const char* address;
        device::DiskBus bus;
    };
    const Case cases[] = {
        {"sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0", "0:0:0:0",
         device::DiskBus::kSata},
        {"sdd", "pci0000:00/0000:00:04.0/virtio1/host2/target2:0:0", "2:0:0:0",
         device::DiskBus::kVirtual},
        {"sdb", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0", "6:0:0:0",
         device::DiskBus::kUsb},
        // A USB disk behind a hub, on a controller whose PCI path holds "ata" without a number.
        {"sdc", "pci0000:00/0000:00:1c.0/ata-ctl/usb4/4-1/4-1.3/4-1.3:1.0/host7/target7:0:0",
         "7:0:0:0", device::DiskBus::kUsb},
        {"sde", "platform/host9/session1/target9:0:0", "9:0:0:0", device::DiskBus::kUnknown},
    };
    FakeTree tree;
    for (const Case& c : cases) {
        tree.AddDisk(c.name, c.address, "8:0", 1 << 20, false, c.parent);
    }
    SysfsStorageInventory inventory(tree.root());
    for (std::uint8_t n = 0; n < std::size(cases); ++n) {
        const auto disk = inventory.PhysicalDisk(n);
        ASSERT_TRUE(disk.has_value()) << "drive " << int{n};
        EXPECT_EQ(disk->path, std::string("/dev/") + cases[n].name);
        EXPECT_EQ(disk->bus, cases[n].bus) << cases[n].name;
    }
    EXPECT_THAT(inventory.problems(), IsEmpty());
}

// The disk backend opens what the inventory lists when it opens, so a disk plugged in after
// start-up is found once discovery has refreshed the inventory.
TEST(SysfsStorageInventory, BackendOpensTheDrivesOfTheLastRefresh) {
    FakeTree tree;
    tree.AddDisk("sdb", "6:0:0:0");
    SysfsStorageInventory inventory(tree.root());
    SgDiskBackend backend(inventory);
    EXPECT_THAT(backend.Open(device::PhysicalDrive(0)).error, HasSubstr("/dev/sdb"));
    EXPECT_THAT(backend.Open(device::PhysicalDrive(1)).error, HasSubstr("no such disk"));

    tree.AddDisk("sdc", "2:0:0:0");  // plugged in later, on a lower address
    EXPECT_THAT(backend.Open(device::PhysicalDrive(1)).error, HasSubstr("no such disk"));
    inventory.Refresh();
    EXPECT_THAT(backend.Open(device::PhysicalDrive(0)).error, HasSubstr("/dev/sdc"));
    EXPECT_THAT(backend.Open(device::PhysicalDrive(1)).error, HasSubstr("/dev/sdb"));
}

TEST(SysfsStorageInventory, AtMostTenDrivesAreListed) {
    FakeTree tree;
    for (int host = 11; host >= 0; --host) {
        tree.AddDisk(fmt::format("sd{}", static_cast<char>('a' + host)),
                     fmt::format("{}:0:0:0", host));
    }
    SysfsStorageInventory inventory(tree.root());
    const std::vector<std::string> paths = inventory.PhysicalDrivePaths();
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths.front(), "/dev/sda");
    EXPECT_EQ(paths.back(), "/dev/sdj");
    EXPECT_FALSE(inventory.PhysicalDisk(10).has_value());
}

TEST(SysfsStorageInventory, StableIdIsTheBestWholeDiskLinkName) {
    struct Case {
        std::vector<std::string> links;  // all pointing at sdb, or at sdb1 for "-part" names
        std::string expected;
    };
    const Case cases[] = {
        {{"scsi-SSIMRAID_DUAL_BAY", "usb-SIMRAID_DUAL_BAY_0123-0:0", "wwn-0x5000c500a1b2c3d4",
          "ata-SIM_DISK_1"},
         "wwn-0x5000c500a1b2c3d4"},
        {{"scsi-SSIMRAID_DUAL_BAY", "ata-SIM_DISK_1", "usb-SIMRAID_DUAL_BAY_0123-0:0"},
         "usb-SIMRAID_DUAL_BAY_0123-0:0"},
        {{"scsi-1SIM", "scsi-0SIM"}, "scsi-0SIM"},
        {{"wwn-0x5000c500a1b2c3d4-part1", "lvm-pv-uuid-abc"}, ""},
    };
    for (const Case& c : cases) {
        FakeTree tree;
        tree.AddDisk("sdb", "6:0:0:0");
        for (const std::string& link : c.links) {
            tree.AddById(link, link.ends_with("-part1") ? "sdb1" : "sdb");
        }
        tree.AddDisk("sda", "0:0:0:0");
        tree.AddById("wwn-0x0000000000000001", "sda");  // another disk's name
        SysfsStorageInventory inventory(tree.root());
        ASSERT_TRUE(inventory.PhysicalDisk(1).has_value());
        EXPECT_EQ(inventory.PhysicalDisk(1)->stable_id, c.expected) << c.links.front();
    }
}

// The tree of the volume tests: a system disk with two partitions, a removable disk with a
// filesystem on the whole disk, an enclosure with an unmounted partition, and a disk whose
// btrfs filesystem reports a device number of its own.
class VolumeTest : public ::testing::Test {
  protected:
    VolumeTest() {
        tree_.AddDisk("sda", "0:0:0:0", "8:0", 500'000'000);
        tree_.AddPartition("sda", "sda1", "8:1", 4096, 400'000'000);  // second on the disk
        tree_.AddPartition("sda", "sda2", "8:2", 2048, 2048);
        tree_.AddDisk("sdb", "7:0:0:0", "8:16", 60'000'000, /*removable=*/true);
        tree_.AddDisk("sdc", "6:0:0:0", "8:32", 3'907'029'168);
        tree_.AddPartition("sdc", "sdc1", "8:33", 2048, 3'907'000'000);
        tree_.AddDisk("sdd", "8:0:0:0", "8:48", 1'000'000);
        tree_.AddPartition("sdd", "sdd1", "8:49", 2048, 990'000);

        tree_.Mount("0:21", "/proc", "proc", "proc");
        tree_.Mount("8:1", "/", "/dev/sda1");
        tree_.Mount("8:16", "/media/backup\\040disk", "/dev/sdb", "vfat");
        tree_.Mount("253:0", "/home", "/dev/mapper/vg-home");  // not on a listed disk
        tree_.Mount("8:2", "/boot/efi", "/dev/sda2", "vfat");
        tree_.Mount("8:1", "/srv/bound", "/dev/sda1");  // the same filesystem again
        tree_.Mount("0:45", "/data", "/dev/sdd1", "btrfs");
    }

    FakeTree tree_;
};

TEST_F(VolumeTest, MountedFilesystemsGetLettersByDriveThenByStart) {
    SysfsStorageInventory inventory(tree_.root());
    ASSERT_THAT(inventory.PhysicalDrivePaths(),
                ElementsAre("/dev/sda", "/dev/sdc", "/dev/sdb", "/dev/sdd"));
    EXPECT_EQ(inventory.LogicalDriveMask(), 0b11'1100u);  // C to F

    struct Expected {
        char letter;
        std::uint8_t type;
        device::VolumeExtent extent;
        std::string name;
    };
    const Expected volumes[] = {
        {'C', device::kDriveTypeFixed, {0, 2048 * 512ull, 2048 * 512ull}, "/boot/efi"},
        {'D', device::kDriveTypeFixed, {0, 4096 * 512ull, 400'000'000 * 512ull}, "/"},
        {'E', device::kDriveTypeRemovable, {2, 0, 60'000'000 * 512ull}, "/media/backup disk"},
        {'F', device::kDriveTypeFixed, {3, 2048 * 512ull, 990'000 * 512ull}, "/data"},
    };
    for (const Expected& v : volumes) {
        SCOPED_TRACE(v.letter);
        EXPECT_EQ(inventory.DriveType(v.letter), v.type);
        EXPECT_EQ(inventory.VolumeName(v.letter), v.name);
        const device::VolumeQuery query = inventory.QueryVolume(v.letter);
        EXPECT_TRUE(query.opened);
        ASSERT_TRUE(query.extent.has_value());
        EXPECT_EQ(query.extent->disk_number, v.extent.disk_number);
        EXPECT_EQ(query.extent->starting_offset, v.extent.starting_offset);
        EXPECT_EQ(query.extent->length, v.extent.length);
    }
    for (const char unknown : {'A', 'G', 'Z', '\xC3'}) {
        EXPECT_FALSE(inventory.QueryVolume(unknown).opened) << unknown;
        EXPECT_EQ(inventory.DriveType(unknown), device::kDriveTypeUnknown);
        EXPECT_EQ(inventory.VolumeName(unknown), "");
    }
    EXPECT_THAT(inventory.problems(), IsEmpty());
}

TEST_F(VolumeTest, RefreshReadsDisksAndMountsAgain) {
    SysfsStorageInventory inventory(tree_.root());
    tree_.RemoveDisk("sdb");
    tree_.AddDisk("sde", "6:0:0:1", "8:64", 1'000'000);
    tree_.ClearMounts();
    tree_.Mount("8:64", "/mnt/enclosure", "/dev/sde");

    EXPECT_EQ(inventory.PhysicalDrivePaths().size(), 4u) << "nothing is read before Refresh";
    inventory.Refresh();
    EXPECT_THAT(inventory.PhysicalDrivePaths(),
                ElementsAre("/dev/sda", "/dev/sdc", "/dev/sde", "/dev/sdd"));
    EXPECT_EQ(inventory.LogicalDriveMask(), 0b100u);
    EXPECT_EQ(inventory.VolumeName('C'), "/mnt/enclosure");
    ASSERT_TRUE(inventory.QueryVolume('C').extent.has_value());
    EXPECT_EQ(inventory.QueryVolume('C').extent->disk_number, 2);
}

TEST_F(VolumeTest, WhatCannotBeReadIsNamedAndLeftOut) {
    tree_.Write("sys/block/sda/sda2/start", "twenty\n");
    fs::remove(tree_.root() / "sys/block/sdb/size");
    SysfsStorageInventory inventory(tree_.root());
    EXPECT_EQ(inventory.PhysicalDrivePaths().size(), 4u);
    EXPECT_EQ(inventory.VolumeName('C'), "/") << "sda2 and sdb are left out";
    EXPECT_EQ(inventory.VolumeName('D'), "/data");
    const std::string root = tree_.root().string();
    EXPECT_THAT(inventory.problems(),
                ElementsAre(AllOf(HasSubstr(root + "/sys/block/sda/sda2/start"),
                                  HasSubstr("\"twenty\" is not a number")),
                            AllOf(HasSubstr(root + "/sys/block/sdb/size"),
                                  HasSubstr("No such file or directory"))));

    SysfsStorageInventory empty("/no/such/root");
    EXPECT_THAT(empty.PhysicalDrivePaths(), IsEmpty());
    EXPECT_EQ(empty.LogicalDriveMask(), 0u);
    EXPECT_THAT(empty.problems(),
                ElementsAre(HasSubstr("cannot list the disks in /no/such/root/sys/block"),
                            HasSubstr("cannot read the mount table "
                                      "/no/such/root/proc/self/mountinfo")));
}

TEST(SysfsPollingChanges, LooksAtMostEveryTwoSecondsAndSeesDisksComeGoAndSwap) {
    FakeTree tree;
    tree.AddDisk("sda", "0:0:0:0");
    platform::VirtualClock clock(1000);
    SysfsPollingChanges changes(clock, tree.root());
    EXPECT_EQ(changes.FileDescriptor(), -1);

    tree.AddDisk("sdb", "6:0:0:0");
    clock.Advance(1999);
    EXPECT_FALSE(changes.TakeChanges()) << "too early to look";
    clock.Advance(1);
    EXPECT_TRUE(changes.TakeChanges());
    clock.Advance(2000);
    EXPECT_FALSE(changes.TakeChanges()) << "nothing new";

    // sdb is unplugged and another enclosure takes its name before the next look.
    tree.RemoveDisk("sdb");
    tree.AddDisk("sdb", "7:0:0:0");
    clock.Advance(2000);
    EXPECT_TRUE(changes.TakeChanges());
    tree.RemoveDisk("sdb");
    clock.Advance(1000);
    EXPECT_FALSE(changes.TakeChanges());
    clock.Advance(1000);
    EXPECT_TRUE(changes.TakeChanges());
}

TEST(DeviceChangeSource, FallsBackToPollingWithoutUdev) {
    FakeTree tree;
    platform::VirtualClock clock;
    std::string reason;
    const auto source = MakeDeviceChangeSource(clock, tree.root(), &reason);
    EXPECT_NE(dynamic_cast<SysfsPollingChanges*>(source.get()), nullptr);
    EXPECT_THAT(reason, AllOf(HasSubstr("udev is not running"),
                              HasSubstr(tree.root().string() + "/run/udev/control")));
}

TEST(DeviceChangeSource, UdevMonitorNeverBlocks) {
    FakeTree tree;
    fs::create_directories(tree.root() / "run/udev");
    tree.Write("run/udev/control", "");
    std::string error;
    const auto changes = UdevDeviceChanges::Create(tree.root(), error);
    if (!changes) {
        GTEST_SKIP() << "no netlink here: " << error;
    }
    EXPECT_GE(changes->FileDescriptor(), 0);
    EXPECT_FALSE(changes->TakeChanges());
}

}  // namespace
}  // namespace raid::os::linux_os
