// The worker threads both engine hosts run: a worker sleeps until the owner finds work for it,
// steps while work remains, and Stop() ends and joins it. Also run under ThreadSanitizer.
#include "monitor/worker_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace raid::monitor {
namespace {

// Waits (up to a generous limit, so a loaded machine cannot fail the test) for `done`.
template <typename Done>
bool WaitFor(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(WorkerThreads, AWorkerStepsOnlyForWorkTheOwnerWakesItFor) {
    std::atomic<int> work{0};
    std::atomic<int> steps{0};
    WorkerThreads workers;
    workers.Start(
        "requests", [&] { return work.load() > 0; },
        [&] {
            --work;
            ++steps;
            return std::uint32_t{0};
        });
    // Woken without work, the worker takes no step.
    workers.WakeWithWork();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(steps, 0);
    work = 3;
    workers.WakeWithWork();
    ASSERT_TRUE(WaitFor([&] { return steps == 3; }));
    EXPECT_EQ(work, 0);

#if defined(__linux__)
    // Each worker thread is named after its role.
    bool named = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        named = named || comm == "raid-requests";
    }
    EXPECT_TRUE(named);
#endif

    workers.Stop();
    work = 5;
    workers.WakeWithWork();
    workers.Start(
        "late", [] { return true; },
        [&] {
            ++steps;
            return std::uint32_t{0};
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(steps, 3);  // nothing runs after Stop()
}

TEST(WorkerThreads, StopEndsAWorkerThatWaitsOutItsPause) {
    std::atomic<int> steps{0};
    WorkerThreads workers;
    // Always work, and an hour's pause after each step: Stop() must not wait for it.
    workers.Start(
        "discovery", [] { return true; },
        [&] {
            ++steps;
            return std::uint32_t{3'600'000};
        });
    workers.WakeWithWork();
    ASSERT_TRUE(WaitFor([&] { return steps == 1; }));
    workers.Stop();
    EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace raid::monitor
