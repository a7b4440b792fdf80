// The flock lock every enclosure disk open takes on Linux, on a plain file: it keeps out a
// second open in this process and in another, waits a bounded time, and goes with the close.
#include "os/linux/device_lock.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "device/disk_backend.hpp"

namespace raid::os::linux_os {
namespace {

using namespace std::chrono_literals;

class DeviceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("raid-console-lock-" + std::to_string(::getpid()));
        std::FILE* f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    int OpenFile() const { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); }

    std::filesystem::path path_;
};

TEST_F(DeviceLockTest, ASecondOpenInThisProcessWaitsAndIsBusyUntilTheFirstCloses) {
    const int first = OpenFile();
    const int second = OpenFile();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_FALSE(LockExclusive(first, device::kNoLockWait));

    const auto start = std::chrono::steady_clock::now();
    const std::error_code busy = LockExclusive(second, 50ms);
    EXPECT_TRUE(device::IsDiskInUse(busy)) << busy.message();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "the wait was not kept";

    auto waiting = std::async(std::launch::async, [&] { return LockExclusive(second, 5s); });
    std::this_thread::sleep_for(30ms);
    ::close(first);
    EXPECT_FALSE(waiting.get());
    ::close(second);
}

TEST_F(DeviceLockTest, AnotherProcessDoesNotGetTheLockUntilItIsReleased) {
    const int fd = OpenFile();
    ASSERT_GE(fd, 0);
    ASSERT_FALSE(LockExclusive(fd, device::kNoLockWait));
    // The child tries once while this process holds the lock, then waits for its release.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fd);  // the child's copy shares the parent's lock: drop it
        const int own = OpenFile();
        const bool busy_first = device::IsDiskInUse(LockExclusive(own, device::kNoLockWait));
        char byte = busy_first ? 'b' : 'x';
        (void)::write(ready[1], &byte, 1);
        const bool got_later = !LockExclusive(own, 5s);
        ::_exit(busy_first && got_later ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(byte, 'b') << "the other process got the lock while this one held it";
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DeviceLockTest, ADescriptorThatIsNotOpenIsTheSystemsErrorNotBusy) {
    const std::error_code error = LockExclusive(-1, device::kNoLockWait);
    EXPECT_EQ(error, std::errc::bad_file_descriptor);
    EXPECT_FALSE(device::IsDiskInUse(error));
}

}  // namespace
}  // namespace raid::os::linux_os
