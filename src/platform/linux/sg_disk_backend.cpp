/*
 * Linux disk access through the SCSI generic driver's SG_IO pass-through ioctl. Open maps a
 * selector to a device path, either through the inventory or through a fixed list of paths.
 * OpenPath opens that path and checks that it takes pass-through requests, and the open descriptor
 * itself becomes the disk handle. Execute sends one request with that handle, moving data only
 * from the device into the caller's buffer, and Close releases the descriptor.
 */
#include "platform/linux/sg_disk_backend.hpp"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "device/open_remedy.hpp"

namespace raid::platform::linux_os {

namespace {

// Size of the sense buffer passed as mx_sb_len, so the driver writes at most this many sense
// bytes.
constexpr unsigned char kSenseLength = 24;
// Status bits of the SCSI midlayer that mean the request itself never completed.
constexpr unsigned short kDriverSense = 0x08;

}  // namespace

device::OpenResult SgDiskBackend::OpenPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is read at once, before another call can change it; the code is returned with the
        // text so callers can test the cause.
        const std::error_code cause(errno, std::generic_category());
        return {device::kInvalidDisk, device::DescribeOpenFailure(path, cause), cause};
    }
    int version = 0;
    // A path that opens but is not a pass-through device fails here, and its descriptor is closed
    // so it does not leak.
    if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        return {device::kInvalidDisk,
                fmt::format("cannot use {}: it takes no SCSI pass-through requests ({})", path,
                            std::strerror(error))};
    }
    return {fd, {}};
}

device::OpenResult SgDiskBackend::Open(device::DiskSelector selector) {
    if (selector.is_volume()) {
        return {device::kInvalidDisk,
                fmt::format("cannot open {}: drive letters do not exist on this system",
                            device::DescribeSelector(selector))};
    }
    // With an inventory, a disk number it does not know gives "no such disk" without trying
    // paths_. Without one, the value indexes paths_: with two paths, value 2 is refused.
    if (inventory_ != nullptr) {
        if (const auto disk = inventory_->PhysicalDisk(selector.value)) {
            return OpenPath(disk->path);
        }
    } else if (selector.value < paths_.size()) {
        return OpenPath(paths_[selector.value]);
    }
    return {device::kInvalidDisk,
            fmt::format("cannot open {}: no such disk", device::DescribeSelector(selector))};
}

bool SgDiskBackend::Execute(device::DiskHandle handle, const device::ScsiRequest& request,
                            std::span<std::uint8_t> data) {
    // The driver writes up to transfer_length bytes into data, so a shorter buffer is refused
    // before any ioctl.
    if (data.size() < request.transfer_length()) {
        return false;
    }
    device::Cdb cdb = request.cdb();
    std::array<unsigned char, kSenseLength> sense{};
    sg_io_hdr_t io{};
    // 'S' is the interface id the SG_IO header format requires.
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = cdb.data();
    io.dxfer_len = request.transfer_length();
    io.dxferp = data.data();
    io.mx_sb_len = kSenseLength;
    io.sbp = sense.data();
    // The header takes milliseconds: a 30 s request timeout becomes 30000.
    io.timeout = request.timeout_seconds() * 1000U;
    // If the ioctl fails, the request was not issued and any sense data is ignored.
    if (::ioctl(static_cast<int>(handle), SG_IO, &io) < 0) {
        return false;
    }
    // A check condition still counts as done; a request the host or driver could not deliver
    // (the device went away, the request timed out) does not.
    return io.host_status == 0 && (io.driver_status & ~kDriverSense) == 0;
}

void SgDiskBackend::Close(device::DiskHandle handle) {
    ::close(static_cast<int>(handle));
}

}  // namespace raid::platform::linux_os
