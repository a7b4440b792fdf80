/*
 * Tries a non-blocking flock again and again until it is taken or the wait runs out, sleeping
 * kDiskLockRetry or the time left between tries.
 */
#include "os/linux/device_lock.hpp"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "device/disk_backend.hpp"

namespace raid::os::linux_os {

std::error_code LockExclusive(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return {};
        }
        // errno is saved before any other call can change it.
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK) {
            return {error, std::generic_category()};
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::make_error_code(device::kDiskInUse);
        }
        // The sleep is never longer than the time left, so no try falls after the deadline.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(device::kDiskLockRetry, deadline - now));
    }
}

}  // namespace raid::os::linux_os
