#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raid::device {

// Where a volume lives: the first extent of the volume on its physical drive.
struct VolumeExtent {
    std::uint8_t disk_number = 0;       // physical drive number
    std::uint64_t starting_offset = 0;  // bytes
    std::uint64_t length = 0;           // bytes
};

// What a volume query found: whether the volume could be opened at all, and its first extent
// when the extent query succeeded.
struct VolumeQuery {
    bool opened = false;
    std::optional<VolumeExtent> extent;
};

// How a physical drive is attached to the computer, as far as the system tells. The enclosure
// is reached through USB (bulk-only or UAS); a disk on another known bus cannot be one.
enum class DiskBus : std::uint8_t { kUnknown, kUsb, kSata, kNvme, kVirtual };

struct DiskBusName {
    DiskBus bus;
    std::string_view name;  // as shown to the user and in JSON
};
inline constexpr std::array<DiskBusName, 5> kDiskBusNames{{{DiskBus::kUnknown, "unknown"},
                                                           {DiskBus::kUsb, "USB"},
                                                           {DiskBus::kSata, "SATA"},
                                                           {DiskBus::kNvme, "NVMe"},
                                                           {DiskBus::kVirtual, "virtual"}}};

constexpr std::string_view BusName(DiskBus bus) {
    for (const DiskBusName& entry : kDiskBusNames) {
        if (entry.bus == bus) {
            return entry.name;
        }
    }
    return "unknown";
}

// A disk can be an enclosure when it is attached through USB or when nobody knows how.
constexpr bool MayBeEnclosure(DiskBus bus) {
    return bus == DiskBus::kUsb || bus == DiskBus::kUnknown;
}

// A physical drive as the operating system knows it, for opening it and for finding it again.
struct PhysicalDiskInfo {
    std::string path;       // "\\.\PhysicalDrive1", "/dev/sdb"
    std::string stable_id;  // a name that survives restarts (by-id name), or empty
    DiskBus bus = DiskBus::kUnknown;
};

// Drive types as the operating system reports them for a volume's root.
// Physical drives 0 to 9 are the disks an enclosure can be found on.
inline constexpr std::size_t kMaxPhysicalDrives = 10;
// Drive letters C to Z.
inline constexpr char kFirstDriveLetter = 'C';
inline constexpr std::size_t kMaxDriveLetters = 'Z' - kFirstDriveLetter + 1;
static_assert(kMaxDriveLetters == 24);

inline constexpr std::uint8_t kDriveTypeUnknown = 0;
inline constexpr std::uint8_t kDriveTypeRemovable = 2;
inline constexpr std::uint8_t kDriveTypeFixed = 3;
inline constexpr std::uint8_t kDriveTypeRemote = 4;
inline constexpr std::uint8_t kDriveTypeCdRom = 5;
inline constexpr std::uint8_t kDriveTypeUnopened = 0xFF;  // the volume could not be opened

// The operating system's list of volumes and physical drives, as discovery reads it. Volumes
// are named by drive letters: on Windows the real ones; elsewhere the system gives each mounted
// filesystem on a listed physical drive a letter from C upward, in a stable order.
class StorageInventory {
  public:
    virtual ~StorageInventory() = default;

    // Reads the system's volumes and physical drives again; discovery does this before it
    // counts them. An inventory that asks the system on every call has nothing to do.
    virtual void Refresh() {}

    // Bit i set: letter 'A' + i names a volume.
    virtual std::uint32_t LogicalDriveMask() = 0;
    // The drive type of the volume's root ("C:\").
    virtual std::uint8_t DriveType(char letter) = 0;
    virtual VolumeQuery QueryVolume(char letter) = 0;
    // How the user knows the volume: "E:" on Windows, the mount point elsewhere.
    virtual std::string VolumeName(char letter) = 0;
    // Physical drive `number` (0-9); nullopt when there is none.
    virtual std::optional<PhysicalDiskInfo> PhysicalDisk(std::uint8_t number) = 0;
};

// Tells whether devices came or went. The consoles watch FileDescriptor() when it is not -1,
// ask TakeChanges() when a source that foresees its changes says the next one is due, and
// otherwise ask every 2 seconds.
class DeviceChangeSource {
  public:
    virtual ~DeviceChangeSource() = default;
    // True when a device change was seen since the last call; never blocks.
    virtual bool TakeChanges() = 0;
    virtual int FileDescriptor() const { return -1; }
    // True for a source that knows when its changes come (a scenario's timeline).
    virtual bool ForeseesChanges() const { return false; }
    // Such a source: milliseconds of the watcher's clock until the next change may be seen;
    // nothing when no change is to come.
    virtual std::optional<std::uint64_t> MsToNextChange() { return std::nullopt; }
};

}  // namespace raid::device
