#include "os/windows/windows_storage_inventory.hpp"

#include <windows.h>
// winioctl.h needs the types of windows.h.
#include <winioctl.h>

#include <array>
#include <cstddef>

#include "device/disk_selector.hpp"
#include "os/windows/volume_extents_layout.hpp"

namespace raid::os::windows {

namespace {

static_assert(volume_extents::kIoctlVolumeGetVolumeDiskExtents ==
              IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS);
static_assert(volume_extents::kBufferSize == sizeof(VOLUME_DISK_EXTENTS));
static_assert(volume_extents::kNumberOfDiskExtentsOffset ==
              offsetof(VOLUME_DISK_EXTENTS, NumberOfDiskExtents));
static_assert(volume_extents::kFirstExtentOffset == offsetof(VOLUME_DISK_EXTENTS, Extents));
static_assert(volume_extents::kDiskNumberOffset - volume_extents::kFirstExtentOffset ==
              offsetof(DISK_EXTENT, DiskNumber));
static_assert(volume_extents::kStartingOffsetOffset - volume_extents::kFirstExtentOffset ==
              offsetof(DISK_EXTENT, StartingOffset));
static_assert(volume_extents::kExtentLengthOffset - volume_extents::kFirstExtentOffset ==
              offsetof(DISK_EXTENT, ExtentLength));

constexpr std::uint8_t kHighestPhysicalDrive = 9;

// The buses Windows names that tell whether a disk can be an enclosure. Any other bus type
// (SCSI, SAS, RAID, storage spaces, ...) stays unknown, and such a disk is probed.
struct BusTypeEntry {
    STORAGE_BUS_TYPE type;
    device::DiskBus bus;
};
constexpr std::array<BusTypeEntry, 6> kBusTypes{
    {{BusTypeUsb, device::DiskBus::kUsb},
     {BusTypeAta, device::DiskBus::kSata},
     {BusTypeSata, device::DiskBus::kSata},
     {BusTypeNvme, device::DiskBus::kNvme},
     {BusTypeVirtual, device::DiskBus::kVirtual},
     {BusTypeFileBackedVirtual, device::DiskBus::kVirtual}}};

bool IsDriveLetter(char letter) {
    return letter >= 'A' && letter <= 'Z';
}

// A handle that is closed when it goes out of scope.
class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (ok()) {
            CloseHandle(handle_);
        }
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Opens a device for queries only: no read or write access is asked for.
ScopedHandle OpenForQuery(const std::string& path) {
    return ScopedHandle(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
}

// The bus a disk is attached through, from its storage device descriptor.
device::DiskBus QueryBus(HANDLE disk) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    DWORD returned = 0;
    if (DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &descriptor,
                        sizeof(descriptor), &returned, nullptr) == FALSE ||
        returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(descriptor.BusType)) {
        return device::DiskBus::kUnknown;
    }
    for (const BusTypeEntry& entry : kBusTypes) {
        if (entry.type == descriptor.BusType) {
            return entry.bus;
        }
    }
    return device::DiskBus::kUnknown;
}

}  // namespace

std::uint32_t WindowsStorageInventory::LogicalDriveMask() {
    return static_cast<std::uint32_t>(GetLogicalDrives());
}

std::uint8_t WindowsStorageInventory::DriveType(char letter) {
    if (!IsDriveLetter(letter)) {
        return device::kDriveTypeUnknown;
    }
    const char root[] = {letter, ':', '\\', '\0'};
    return static_cast<std::uint8_t>(GetDriveTypeA(root));
}

device::VolumeQuery WindowsStorageInventory::QueryVolume(char letter) {
    device::VolumeQuery query;
    if (!IsDriveLetter(letter)) {
        return query;
    }
    // Built here rather than from a disk selector: selectors below 'C' are physical drives, and
    // A: and B: are volumes too.
    const ScopedHandle volume = OpenForQuery(std::string("\\\\.\\") + letter + ':');
    if (!volume.ok()) {
        return query;
    }
    query.opened = true;
    alignas(8) VolumeExtentsBuffer buffer{};
    DWORD returned = 0;
    if (DeviceIoControl(volume.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                        buffer.data(), static_cast<DWORD>(buffer.size()), &returned,
                        nullptr) != FALSE &&
        returned >= buffer.size()) {
        query.extent = ParseVolumeDiskExtents(buffer);
    }
    return query;
}

std::string WindowsStorageInventory::VolumeName(char letter) {
    return IsDriveLetter(letter) ? std::string{letter, ':'} : std::string();
}

std::optional<device::PhysicalDiskInfo> WindowsStorageInventory::PhysicalDisk(std::uint8_t number) {
    if (number > kHighestPhysicalDrive) {
        return std::nullopt;
    }
    std::string path = device::WindowsDevicePath(device::PhysicalDrive(number));
    const ScopedHandle disk = OpenForQuery(path);
    if (!disk.ok()) {
        return std::nullopt;
    }
    return device::PhysicalDiskInfo{std::move(path), {}, QueryBus(disk.get())};
}

}  // namespace raid::os::windows
