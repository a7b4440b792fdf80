#pragma once

#include <chrono>
#include <system_error>

namespace raid::os::linux_os {

// Takes the exclusive advisory lock (flock) of an open file, trying again every
// device::kDiskLockRetry until `wait` has passed (zero: one try). The lock belongs to the open
// file description: it is released when the descriptor is closed, and a second open of the
// same file, in this process or another, does not get it meanwhile. Nothing when it was taken;
// device::kDiskInUse when another open kept it all along; else the system's error.
std::error_code LockExclusive(int fd, std::chrono::milliseconds wait);

}  // namespace raid::os::linux_os
