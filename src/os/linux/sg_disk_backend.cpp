/*
 * Opens enclosure disks and sends read-direction SCSI requests through the SG_IO ioctl. Open maps
 * a selector to a path, from the inventory or the fixed list, and OpenPath opens it read-only,
 * checks that it accepts SG requests, and takes the exclusive lock. Execute fills one sg_io_hdr
 * per request, and Outcome turns the ioctl result and status bytes into a DiskError or nothing.
 * Close closes the descriptor that serves as the handle.
 */
#include "os/linux/sg_disk_backend.hpp"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "device/open_remedy.hpp"
#include "os/linux/device_lock.hpp"

namespace raid::os::linux_os {

namespace {

// The sense array and mx_sb_len both use this size, so the kernel writes no more sense bytes than
// the array holds.
constexpr unsigned char kSenseLength = 24;
// The driver status bit that only says sense data came back; every other driver or host
// status means the request itself never completed.
constexpr std::uint16_t kDriverSense = 0x08;
// Selects the driver code looked up in kDriverStatusTexts, apart from the higher flag bits.
constexpr std::uint16_t kDriverCodeMask = 0x0F;

// What the SCSI midlayer's host status codes say.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 15> kHostStatusTexts{{
    {0x01, "no connection to the device"},
    {0x02, "the bus stayed busy"},
    {0x03, "the device did not answer in time"},
    {0x04, "the device is not there any more"},
    {0x05, "the request was aborted"},
    {0x06, "a parity error on the bus"},
    {0x07, "the host adapter failed the request"},
    {0x08, "the bus or the device was reset"},
    {0x09, "an unexpected interrupt"},
    {0x0A, "the request was passed through unhandled"},
    {0x0B, "the host adapter asked for a retry"},
    {0x0C, "the host adapter asked for a retry"},
    {0x0D, "the host adapter asked to queue the request again"},
    {0x0E, "the connection to the device was interrupted"},
    {0x0F, "the connection to the device failed"},
}};

// What the driver status codes (low four bits) say.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 7> kDriverStatusTexts{{
    {0x01, "the driver was busy"},
    {0x02, "the driver reported a soft error"},
    {0x03, "the driver reported a media error"},
    {0x04, "the driver failed the request"},
    {0x05, "the driver found the request invalid"},
    {0x06, "the request timed out in the driver"},
    {0x07, "the driver reported a hard error"},
}};

// Linear search; a code without an entry gives an empty view, which callers read as unknown.
template <std::size_t N>
std::string_view TextOf(const std::array<std::pair<std::uint16_t, std::string_view>, N>& table,
                        std::uint16_t code) {
    for (const auto& [value, text] : table) {
        if (value == code) {
            return text;
        }
    }
    return {};
}

}  // namespace

device::OpenResult SgDiskBackend::OpenPath(const std::string& path,
                                           std::chrono::milliseconds lock_wait) {
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is captured before any other call can overwrite it.
        const std::error_code cause(errno, std::generic_category());
        return {device::kInvalidDisk, device::DescribeOpenFailure(path, cause), cause};
    }
    int version = 0;
    // A node that does not answer SG_GET_VERSION_NUM takes no SG requests and is refused; errno is
    // saved before close can change it.
    if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0) {
        const int error = errno;
        ::close(fd);
        return {device::kInvalidDisk,
                fmt::format("cannot use {}: it takes no SCSI pass-through requests ({})", path,
                            std::strerror(error))};
    }
    // On a lock failure the descriptor is closed. A cause that IsDiskInUse accepts gets the in-use
    // text; any other gets the lock message.
    if (const std::error_code locked = LockExclusive(fd, lock_wait); locked) {
        ::close(fd);
        if (device::IsDiskInUse(locked)) {
            return {device::kInvalidDisk, device::DescribeDiskInUse(path), locked};
        }
        return {device::kInvalidDisk,
                fmt::format("cannot lock {} for this console: {}", path, locked.message()), locked};
    }
    // The raw descriptor becomes the disk handle, with an empty message.
    return {fd, {}};
}

device::OpenResult SgDiskBackend::Open(device::DiskSelector selector,
                                       std::chrono::milliseconds lock_wait) {
    // Volume selectors always fail, since there are no drive letters here.
    if (selector.is_volume()) {
        return {device::kInvalidDisk,
                fmt::format("cannot open {}: drive letters do not exist on this system",
                            device::DescribeSelector(selector))};
    }
    // With an inventory the path list is ignored. Either way, a drive the source does not know
    // falls through to "no such disk": with paths {"/dev/sda", "/dev/sdb"}, value 2 fails.
    if (inventory_ != nullptr) {
        if (const auto disk = inventory_->PhysicalDisk(selector.value)) {
            return OpenPath(disk->path, lock_wait);
        }
    } else if (selector.value < paths_.size()) {
        return OpenPath(paths_[selector.value], lock_wait);
    }
    return {device::kInvalidDisk,
            fmt::format("cannot open {}: no such disk", device::DescribeSelector(selector))};
}

std::optional<device::DiskError> SgDiskBackend::Outcome(int ioctl_errno, std::uint8_t scsi_status,
                                                        std::uint16_t host_status,
                                                        std::uint16_t driver_status) {
    // A failed ioctl means the request never reached the device, so the status bytes are not
    // looked at.
    if (ioctl_errno != 0) {
        return device::DiskError("the system refused the SG_IO request",
                                 {ioctl_errno, std::generic_category()});
    }
    // Driver status 0x08 alone counts as completed, whatever scsi_status holds. 0x18 does not:
    // 0x18 & ~0x08 leaves 0x10, and its code 0x08 has no text, so it reads "the request was not
    // delivered".
    if (host_status == 0 && (driver_status & ~kDriverSense) == 0) {
        return std::nullopt;
    }
    // The host text comes first and the driver code is the fallback; the raw status bytes go into
    // the error as well, cut to eight bits.
    std::string_view what = TextOf(kHostStatusTexts, host_status);
    if (what.empty()) {
        what = TextOf(kDriverStatusTexts, driver_status & kDriverCodeMask);
    }
    return device::DiskError(std::string(what.empty() ? "the request was not delivered" : what), {},
                             scsi_status, static_cast<std::uint8_t>(host_status),
                             static_cast<std::uint8_t>(driver_status));
}

std::optional<device::DiskError> SgDiskBackend::Execute(device::DiskHandle handle,
                                                        const device::ScsiRequest& request,
                                                        std::span<std::uint8_t> data) {
    // A buffer shorter than the transfer length is refused before the ioctl, so the kernel cannot
    // write past its end.
    if (data.size() < request.transfer_length()) {
        return device::DiskError("the buffer cannot hold the answer");
    }
    // The CDB is copied to a local so that cmdp points to storage that lives through the ioctl.
    device::Cdb cdb = request.cdb();
    std::array<unsigned char, kSenseLength> sense{};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    // Every request reads from the device; data only flows into `data`.
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = cdb.data();
    io.dxfer_len = request.transfer_length();
    io.dxferp = data.data();
    io.mx_sb_len = kSenseLength;
    io.sbp = sense.data();
    // SG_IO takes the timeout in milliseconds, so 30 seconds become 30000.
    io.timeout = request.timeout_seconds() * 1000U;
    if (::ioctl(static_cast<int>(handle), SG_IO, &io) < 0) {
        return Outcome(errno, 0, 0, 0);
    }
    // Only when the ioctl returned are the header's status bytes meaningful.
    return Outcome(0, io.status, io.host_status, io.driver_status);
}

void SgDiskBackend::Close(device::DiskHandle handle) {
    ::close(static_cast<int>(handle));
}

}  // namespace raid::os::linux_os
