/*
 * Watches /sys/block under a root for disk changes by polling. Each look records every entry's
 * name with the target of its device link. TakeChanges takes a new look at most once per
 * kIntervalMs and reports whether it differs from the last one. The constructor takes the first
 * look, so only later changes are reported.
 */
#include "os/linux/sysfs_polling_changes.hpp"

#include <system_error>
#include <utility>

namespace raid::os::linux_os {

SysfsPollingChanges::SysfsPollingChanges(const platform::Clock& clock, std::filesystem::path root)
    : clock_(&clock),
      sys_block_(std::move(root) / "sys/block"),
      last_look_ms_(clock.NowMs()),
      snapshot_(Look()) {}

bool SysfsPollingChanges::TakeChanges() {
    const std::uint64_t now = clock_->NowMs();
    // A call inside the interval returns false without looking and leaves last_look_ms_ unchanged.
    if (now - last_look_ms_ < kIntervalMs) {
        return false;
    }
    last_look_ms_ = now;
    Snapshot current = Look();
    const bool changed = current != snapshot_;
    // The new look always replaces the old one, so each change is reported once.
    snapshot_ = std::move(current);
    return changed;
}

SysfsPollingChanges::Snapshot SysfsPollingChanges::Look() const {
    // An unreadable /sys/block looks empty: when it becomes readable again, the disks in it
    // count as a change.
    Snapshot snapshot;
    std::error_code error;
    // Iteration stops at the first error and keeps the entries already gathered.
    for (std::filesystem::directory_iterator it(sys_block_, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code link_error;
        // An entry without a readable device link is still recorded, with an empty target, so it
        // still counts in the comparison.
        const std::filesystem::path device =
            std::filesystem::read_symlink(it->path() / "device", link_error);
        snapshot.emplace(it->path().filename().string(), device.string());
    }
    return snapshot;
}

}  // namespace raid::os::linux_os
