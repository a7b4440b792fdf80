#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "device/storage_inventory.hpp"
#include "platform/clock.hpp"

struct udev;
struct udev_monitor;

namespace raid::os::linux_os {

// Device changes as udev announces them: a netlink monitor of the "block" subsystem, whose
// socket the desktop console watches. Events are announced once udev has set the device up,
// so a disk is complete (partitions, persistent names) when the change is seen.
class UdevDeviceChanges final : public device::DeviceChangeSource {
  public:
    // At most this many events are taken in one call, so that a flood cannot hold the caller;
    // the rest stay queued for the next call.
    static constexpr std::size_t kMaxEventsPerTake = 256;

    // A monitor, or nullptr with `error` telling why udev cannot be used. udev counts as
    // running when <root>/run/udev/control exists: without the daemon a monitor can be made
    // but never hears anything.
    static std::unique_ptr<UdevDeviceChanges> Create(const std::filesystem::path& root,
                                                     std::string& error);
    ~UdevDeviceChanges() override;
    UdevDeviceChanges(const UdevDeviceChanges&) = delete;
    UdevDeviceChanges& operator=(const UdevDeviceChanges&) = delete;

    // Drains the pending events. Also true when events were lost because the socket's queue
    // overflowed: something changed, and discovery should look.
    bool TakeChanges() override;
    int FileDescriptor() const override { return fd_; }

  private:
    UdevDeviceChanges(udev* context, udev_monitor* monitor, int fd)
        : context_(context), monitor_(monitor), fd_(fd) {}

    udev* context_;
    udev_monitor* monitor_;
    int fd_;
};

// The udev monitor when udev runs, else the polling of /sys/block (SysfsPollingChanges).
// `polling_reason`, when given, receives why udev was not used, or is cleared. `clock` must
// outlive the source.
std::unique_ptr<device::DeviceChangeSource> MakeDeviceChangeSource(
    const platform::Clock& clock, const std::filesystem::path& root = "/",
    std::string* polling_reason = nullptr);

}  // namespace raid::os::linux_os
