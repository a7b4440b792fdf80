#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "device/storage_inventory.hpp"
#include "platform/clock.hpp"

namespace raid::os::linux_os {

// Device changes found by looking: where no udev monitor can be had, the entries of
// /sys/block are compared with the last look, at most once every kIntervalMs. A disk counts
// as changed when its entry comes or goes, or when its entry stays but leads to another
// device (a disk unplugged and another plugged in under the same name between two looks).
// There is nothing to watch, so FileDescriptor() is -1.
class SysfsPollingChanges final : public device::DeviceChangeSource {
  public:
    static constexpr std::uint64_t kIntervalMs = 2000;

    // The first look is taken here; `clock` must outlive the source.
    explicit SysfsPollingChanges(const platform::Clock& clock, std::filesystem::path root = "/");

    bool TakeChanges() override;

  private:
    using Snapshot = std::map<std::string, std::string>;  // entry name → its device link

    Snapshot Look() const;

    const platform::Clock* clock_;
    std::filesystem::path sys_block_;
    std::uint64_t last_look_ms_;
    Snapshot snapshot_;
};

}  // namespace raid::os::linux_os
