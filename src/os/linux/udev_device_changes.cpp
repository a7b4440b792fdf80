/*
 * Builds a udev netlink monitor for block devices and drains its events, falling back to sysfs
 * polling when udev cannot be used. Create checks that udev's control socket exists, then makes a
 * context and a monitor, filters it to the "block" subsystem, enables receiving and makes the
 * monitor socket non-blocking, so that TakeChanges can read until the queue is empty without
 * stalling. The caller watches FileDescriptor and then calls TakeChanges, which only counts and
 * discards events; its result says whether discovery should look again.
 */
#include "os/linux/udev_device_changes.hpp"

#include <fcntl.h>
#include <libudev.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "os/linux/sysfs_polling_changes.hpp"

namespace raid::os::linux_os {

namespace {

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// libudev calls return a negative errno on failure.
std::string FailureText(int result) {
    // A result that is not a negative errno, such as 0 or a positive value, is reported as EIO so
    // the message still names an error.
    return ErrorText(result < 0 ? -result : EIO);
}

}  // namespace

std::unique_ptr<UdevDeviceChanges> UdevDeviceChanges::Create(const std::filesystem::path& root,
                                                             std::string& error) {
    const std::filesystem::path control = root / "run/udev/control";
    // When exists fails (for example, no right to look), it returns false, so the failure counts
    // as udev not running.
    std::error_code exists_error;
    if (!std::filesystem::exists(control, exists_error)) {
        error = fmt::format("udev is not running ({} does not exist)", control.string());
        return nullptr;
    }
    udev* context = udev_new();
    if (context == nullptr) {
        error = fmt::format("cannot start a udev context: {}", ErrorText(errno));
        return nullptr;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr) {
        error = fmt::format("cannot open a udev monitor: {}", ErrorText(errno));
        udev_unref(context);
        return nullptr;
    }
    // From here on the object owns both and releases them on every way out.
    std::unique_ptr<UdevDeviceChanges> changes(new UdevDeviceChanges(context, monitor, -1));
    if (const int r = udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr);
        r < 0) {
        error = fmt::format("cannot watch block devices with udev: {}", FailureText(r));
        return nullptr;
    }
    if (const int r = udev_monitor_enable_receiving(monitor); r < 0) {
        error = fmt::format("cannot receive udev events: {}", FailureText(r));
        return nullptr;
    }
    const int fd = udev_monitor_get_fd(monitor);
    // When get_fd gives a negative value, F_GETFL is skipped and flags is -1, so the message takes
    // the libudev error from fd rather than from errno.
    const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        error = fmt::format("cannot make the udev monitor socket non-blocking: {}",
                            fd < 0 ? FailureText(fd) : ErrorText(errno));
        return nullptr;
    }
    // The fd is stored only after every step has succeeded. Returning nullptr earlier destroys the
    // object, whose destructor unrefs both the monitor and the context.
    changes->fd_ = fd;
    error.clear();
    return changes;
}

UdevDeviceChanges::~UdevDeviceChanges() {
    udev_monitor_unref(monitor_);
    udev_unref(context_);
}

bool UdevDeviceChanges::TakeChanges() {
    for (std::size_t taken = 0; taken < kMaxEventsPerTake; ++taken) {
        // errno is cleared before each receive, so a null result with errno still 0 reads as an
        // empty queue rather than as a stale error.
        errno = 0;
        udev_device* event = udev_monitor_receive_device(monitor_);
        if (event == nullptr) {
            const int error = errno;
            // Nothing queued is the normal end; anything else (an overflowed queue above
            // all) may have cost events, so the caller should look again.
            const bool drained =
                error == 0 || error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
            // For example, two events then EAGAIN returns true, no events then EAGAIN returns
            // false, and no events then ENOBUFS returns true.
            return taken > 0 || !drained;
        }
        // Only the fact of a change matters, so each device is released unread.
        udev_device_unref(event);
    }
    // Hitting the cap returns true, and the events beyond it wait for the next call.
    return true;
}

std::unique_ptr<device::DeviceChangeSource> MakeDeviceChangeSource(
    const platform::Clock& clock, const std::filesystem::path& root, std::string* polling_reason) {
    std::string error;
    std::unique_ptr<device::DeviceChangeSource> source = UdevDeviceChanges::Create(root, error);
    if (!source) {
        // Any Create failure switches to polling. error keeps the reason, and it is empty after a
        // success because Create clears it.
        source = std::make_unique<SysfsPollingChanges>(clock, root);
    }
    if (polling_reason != nullptr) {
        *polling_reason = std::move(error);
    }
    return source;
}

}  // namespace raid::os::linux_os
