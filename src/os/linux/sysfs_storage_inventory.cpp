#include "os/linux/sysfs_storage_inventory.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

namespace raid::os::linux_os {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSectorBytes = 512;  // sysfs counts start and size in 512-byte units
constexpr std::string_view kDevPrefix = "/dev/";
// Block devices that are never whole SCSI disks: loop devices, RAM disks, device mapper and
// software RAID, NVMe, compressed RAM and optical drives.
constexpr std::array<std::string_view, 7> kSkippedPrefixes = {"loop", "ram",  "dm-", "md",
                                                              "nvme", "zram", "sr"};
// Persistent names, best first: world-wide names survive a move to another port or bridge.
constexpr std::array<std::string_view, 4> kStableIdPrefixes = {"wwn-", "usb-", "ata-", "scsi-"};

// The buses a SCSI disk's device path runs through, by the name sysfs gives the bus's own
// device: "usb2" for a USB bus (bulk-only and UAS alike), "ata1" for a SATA port, "virtio1" for
// a virtual SCSI controller. A path through none of them has a bus we do not know.
struct BusDevice {
    std::string_view prefix;  // followed by a number
    device::DiskBus bus;
};
constexpr std::array<BusDevice, 3> kBusDevices{{{"usb", device::DiskBus::kUsb},
                                                {"ata", device::DiskBus::kSata},
                                                {"virtio", device::DiskBus::kVirtual}}};

using ScsiAddress = std::array<std::uint64_t, 4>;  // host, channel, target, lun

struct ScsiDisk {
    ScsiAddress address{};
    std::string name;  // "sdb"
    device::DiskBus bus = device::DiskBus::kUnknown;
};

// Something a filesystem can be mounted from: a whole disk or one of its partitions.
struct BlockDevice {
    std::string name;    // "sdb1"
    std::string number;  // major:minor, "8:17"
    device::VolumeExtent extent;
    bool removable = false;
};

// A mount as the mount table lists it.
struct Mount {
    std::string number;  // major:minor of the mounted device
    std::string source;  // "/dev/sdb1", or whatever the filesystem calls its source
    std::string mount_point;
};

std::string ErrorText(int error) {
    return error != 0 ? std::error_code(error, std::generic_category()).message()
                      : std::string("unknown error");
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Reads the files of sysfs and the mount table, noting what it cannot use.
class TreeReader {
  public:
    explicit TreeReader(std::vector<std::string>& problems) : problems_(problems) {}

    void Note(std::string problem) { problems_.push_back(std::move(problem)); }

    std::optional<std::string> ReadLine(const fs::path& path) {
        std::ifstream in(path);
        if (!in) {
            Note(fmt::format("cannot read {}: {}", path.string(), ErrorText(errno)));
            return std::nullopt;
        }
        std::string line;
        std::getline(in, line);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
            line.pop_back();
        }
        return line;
    }

    std::optional<std::uint64_t> ReadNumber(const fs::path& path) {
        const std::optional<std::string> text = ReadLine(path);
        if (!text) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> value = ParseDecimal(*text);
        if (!value) {
            Note(fmt::format("cannot use {}: \"{}\" is not a number", path.string(), *text));
        }
        return value;
    }

    // A count of 512-byte sectors, in bytes.
    std::optional<std::uint64_t> ReadSectorsAsBytes(const fs::path& path) {
        const std::optional<std::uint64_t> sectors = ReadNumber(path);
        if (sectors && *sectors > std::numeric_limits<std::uint64_t>::max() / kSectorBytes) {
            Note(fmt::format("cannot use {}: {} sectors is more than any disk holds", path.string(),
                             *sectors));
            return std::nullopt;
        }
        return sectors ? std::optional(*sectors * kSectorBytes) : std::nullopt;
    }

  private:
    std::vector<std::string>& problems_;
};

// "6:0:0:0" → {6, 0, 0, 0}; anything else is not the name of a SCSI device.
std::optional<ScsiAddress> ParseScsiAddress(std::string_view name) {
    ScsiAddress address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        const std::size_t colon = name.find(':');
        const bool last = i + 1 == address.size();
        if (last != (colon == std::string_view::npos)) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> part = ParseDecimal(name.substr(0, colon));
        if (!part) {
            return std::nullopt;
        }
        address[i] = *part;
        name.remove_prefix(last ? name.size() : colon + 1);
    }
    return address;
}

// The entries of a directory; `error` tells what stopped the listing.
std::vector<fs::path> ListDirectory(const fs::path& dir, std::error_code& error) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

// The bus nearest to the device on its path in the device tree:
// ".../0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0" is a USB disk.
device::DiskBus BusOfDevicePath(const fs::path& device) {
    std::vector<std::string> components;
    for (const fs::path& component : device) {
        components.push_back(component.string());
    }
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        const std::string_view name = *it;
        for (const BusDevice& bus : kBusDevices) {
            if (name.starts_with(bus.prefix) && ParseDecimal(name.substr(bus.prefix.size()))) {
                return bus.bus;
            }
        }
    }
    return device::DiskBus::kUnknown;
}

bool IsSkippedName(std::string_view name) {
    return std::any_of(kSkippedPrefixes.begin(), kSkippedPrefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// The whole SCSI disks of /sys/block in address order: those whose `device` link leads to a
// SCSI device named by its address.
std::vector<ScsiDisk> ListScsiDisks(const fs::path& sys_block, TreeReader& reader) {
    std::vector<ScsiDisk> disks;
    std::error_code error;
    const std::vector<fs::path> entries = ListDirectory(sys_block, error);
    if (error) {
        reader.Note(
            fmt::format("cannot list the disks in {}: {}", sys_block.string(), error.message()));
    }
    for (const fs::path& entry : entries) {
        std::string name = entry.filename().string();
        if (IsSkippedName(name) || fs::exists(entry / "partition", error)) {
            continue;
        }
        const fs::path device = fs::canonical(entry / "device", error);
        if (error) {
            continue;  // no device behind it, or not one that sysfs can show
        }
        if (const auto address = ParseScsiAddress(device.filename().string())) {
            disks.push_back({*address, std::move(name), BusOfDevicePath(device)});
        }
    }
    std::sort(disks.begin(), disks.end(), [](const ScsiDisk& a, const ScsiDisk& b) {
        return std::tie(a.address, a.name) < std::tie(b.address, b.name);
    });
    return disks;
}

bool IsPartitionLinkName(std::string_view name) {
    const std::size_t part = name.rfind("-part");
    return part != std::string_view::npos &&
           ParseDecimal(name.substr(part + std::string_view("-part").size())).has_value();
}

// The best persistent name of each disk: device name → link name in /dev/disk/by-id.
std::map<std::string, std::string> ReadStableIds(const fs::path& by_id) {
    std::map<std::string, std::pair<std::size_t, std::string>> best;  // rank, link name
    // Without udev there are no persistent names, and nothing is wrong.
    std::error_code error;
    for (const fs::path& entry : ListDirectory(by_id, error)) {
        std::string link = entry.filename().string();
        const auto prefix =
            std::find_if(kStableIdPrefixes.begin(), kStableIdPrefixes.end(),
                         [&link](std::string_view p) { return link.starts_with(p); });
        if (prefix == kStableIdPrefixes.end() || IsPartitionLinkName(link)) {
            continue;
        }
        const fs::path target = fs::read_symlink(entry, error);
        if (error) {
            continue;
        }
        std::pair<std::size_t, std::string> candidate(prefix - kStableIdPrefixes.begin(),
                                                      std::move(link));
        auto [slot, inserted] = best.try_emplace(target.filename().string(), candidate);
        if (!inserted && candidate < slot->second) {
            slot->second = std::move(candidate);
        }
    }
    std::map<std::string, std::string> ids;
    for (auto& [device, choice] : best) {
        ids.emplace(device, std::move(choice.second));
    }
    return ids;
}

// The disk itself and its partitions, in the order they start on the disk.
std::vector<BlockDevice> ReadBlockDevices(const fs::path& disk_dir, const std::string& name,
                                          std::uint8_t number, TreeReader& reader) {
    std::vector<BlockDevice> devices;
    const std::optional<std::string> removable_text = reader.ReadLine(disk_dir / "removable");
    const bool removable = removable_text == "1";
    const std::optional<std::string> dev = reader.ReadLine(disk_dir / "dev");
    const std::optional<std::uint64_t> size = reader.ReadSectorsAsBytes(disk_dir / "size");
    if (dev && size) {
        devices.push_back({name, *dev, {number, 0, *size}, removable});
    }
    std::error_code error;
    const std::vector<fs::path> entries = ListDirectory(disk_dir, error);
    if (error) {
        reader.Note(fmt::format("cannot list the partitions of {} in {}: {}", name,
                                disk_dir.string(), error.message()));
    }
    for (const fs::path& entry : entries) {
        const std::string part = entry.filename().string();
        if (!part.starts_with(name) || !fs::exists(entry / "start", error)) {
            continue;
        }
        const auto start = reader.ReadSectorsAsBytes(entry / "start");
        const auto length = reader.ReadSectorsAsBytes(entry / "size");
        const auto part_dev = reader.ReadLine(entry / "dev");
        if (start && length && part_dev) {
            devices.push_back({part, *part_dev, {number, *start, *length}, removable});
        }
    }
    // The whole disk starts at 0 and so comes first.
    std::sort(devices.begin(), devices.end(), [](const BlockDevice& a, const BlockDevice& b) {
        return std::tie(a.extent.starting_offset, a.name) <
               std::tie(b.extent.starting_offset, b.name);
    });
    return devices;
}

// Mount table fields write space, tab, newline and backslash as octal escapes ("\040").
std::string UnescapeMountField(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool escape = field[i] == '\\' && i + 3 < field.size() &&
                            std::all_of(&field[i + 1], &field[i + 1] + 3,
                                        [](char c) { return c >= '0' && c <= '7'; });
        if (escape) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        if (space != 0) {
            fields.push_back(line.substr(0, space));
        }
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    return fields;
}

// The mounts of /proc/self/mountinfo in table order. A line reads
// "36 25 8:17 / /media/backup rw,relatime shared:1 - ext4 /dev/sdb1 rw": mount id, parent id,
// device number, root within the filesystem, mount point, options, optional fields up to "-",
// then filesystem type, source and filesystem options.
std::vector<Mount> ReadMounts(const fs::path& path, TreeReader& reader) {
    constexpr std::size_t kNumberField = 2;
    constexpr std::size_t kMountPointField = 4;
    constexpr std::size_t kFirstOptionalField = 6;
    std::vector<Mount> mounts;
    std::ifstream in(path);
    if (!in) {
        reader.Note(
            fmt::format("cannot read the mount table {}: {}", path.string(), ErrorText(errno)));
        return mounts;
    }
    std::string line;
    for (std::size_t line_number = 1; std::getline(in, line); ++line_number) {
        const std::vector<std::string_view> fields = SplitFields(line);
        const auto separator = fields.size() > kFirstOptionalField
                                   ? std::find(fields.begin() + kFirstOptionalField, fields.end(),
                                               std::string_view("-"))
                                   : fields.end();
        if (fields.end() - separator < 3) {
            reader.Note(fmt::format("cannot use line {} of the mount table {}: \"{}\"", line_number,
                                    path.string(), line));
            continue;
        }
        mounts.push_back({std::string(fields[kNumberField]), UnescapeMountField(*(separator + 2)),
                          UnescapeMountField(fields[kMountPointField])});
    }
    return mounts;
}

}  // namespace

SysfsStorageInventory::SysfsStorageInventory(std::filesystem::path root) : root_(std::move(root)) {
    Refresh();
}

void SysfsStorageInventory::Refresh() {
    disks_.clear();
    volumes_.clear();
    problems_.clear();
    TreeReader reader(problems_);

    const fs::path sys_block = root_ / "sys/block";
    std::vector<ScsiDisk> scsi_disks = ListScsiDisks(sys_block, reader);
    if (scsi_disks.size() > device::kMaxPhysicalDrives) {
        scsi_disks.resize(device::kMaxPhysicalDrives);
    }
    const std::map<std::string, std::string> stable_ids = ReadStableIds(root_ / "dev/disk/by-id");

    // Every device a listed disk can be mounted from, in volume order: by drive number, then
    // by where it starts on the disk.
    std::vector<BlockDevice> devices;
    for (std::size_t i = 0; i < scsi_disks.size(); ++i) {
        const std::string& name = scsi_disks[i].name;
        const auto id = stable_ids.find(name);
        disks_.push_back({std::string(kDevPrefix) + name,
                          id != stable_ids.end() ? id->second : std::string(), scsi_disks[i].bus});
        std::vector<BlockDevice> own =
            ReadBlockDevices(sys_block / name, name, static_cast<std::uint8_t>(i), reader);
        devices.insert(devices.end(), std::make_move_iterator(own.begin()),
                       std::make_move_iterator(own.end()));
    }

    // Each device's first mount. Mounts are matched by device number; a filesystem that
    // reports a number of its own (btrfs does) is matched by its source "/dev/<name>".
    std::vector<const Mount*> first_mount(devices.size(), nullptr);
    const std::vector<Mount> mounts = ReadMounts(root_ / "proc/self/mountinfo", reader);
    for (const Mount& mount : mounts) {
        const std::string_view source = mount.source;
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const BlockDevice& d) { return d.number == mount.number; });
        if (it == devices.end() && source.starts_with(kDevPrefix)) {
            it = std::find_if(devices.begin(), devices.end(), [&](const BlockDevice& d) {
                return d.name == source.substr(kDevPrefix.size());
            });
        }
        if (it != devices.end() && first_mount[it - devices.begin()] == nullptr) {
            first_mount[it - devices.begin()] = &mount;
        }
    }
    for (std::size_t i = 0; i < devices.size() && volumes_.size() < device::kMaxDriveLetters; ++i) {
        if (first_mount[i] != nullptr) {
            volumes_.push_back(
                {devices[i].extent, devices[i].removable, first_mount[i]->mount_point});
        }
    }
}

std::vector<std::string> SysfsStorageInventory::PhysicalDrivePaths() const {
    std::vector<std::string> paths;
    for (const device::PhysicalDiskInfo& disk : disks_) {
        paths.push_back(disk.path);
    }
    return paths;
}

const SysfsStorageInventory::Volume* SysfsStorageInventory::FindVolume(char letter) const {
    if (letter < device::kFirstDriveLetter) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(letter - device::kFirstDriveLetter);
    return index < volumes_.size() ? &volumes_[index] : nullptr;
}

std::uint32_t SysfsStorageInventory::LogicalDriveMask() {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < volumes_.size(); ++i) {
        mask |= std::uint32_t{1} << (device::kFirstDriveLetter - 'A' + i);
    }
    return mask;
}

std::uint8_t SysfsStorageInventory::DriveType(char letter) {
    const Volume* volume = FindVolume(letter);
    if (volume == nullptr) {
        return device::kDriveTypeUnknown;
    }
    return volume->removable ? device::kDriveTypeRemovable : device::kDriveTypeFixed;
}

device::VolumeQuery SysfsStorageInventory::QueryVolume(char letter) {
    const Volume* volume = FindVolume(letter);
    if (volume == nullptr) {
        return {};
    }
    return {true, volume->extent};
}

std::string SysfsStorageInventory::VolumeName(char letter) {
    const Volume* volume = FindVolume(letter);
    return volume != nullptr ? volume->mount_point : std::string();
}

std::optional<device::PhysicalDiskInfo> SysfsStorageInventory::PhysicalDisk(std::uint8_t number) {
    if (number >= disks_.size()) {
        return std::nullopt;
    }
    return disks_[number];
}

}  // namespace raid::os::linux_os
