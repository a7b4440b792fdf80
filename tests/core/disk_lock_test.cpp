// One conversation per disk: the lock every open takes, its bounded wait, and holding a disk
// across operations. The simulated disks keep the same rule as a real system's disks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "device/disk_transport.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "support/sim_rig.hpp"

namespace raid::device {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::uint8_t kEnclosureDrive = 1;
constexpr DiskSelector kEnclosure = PhysicalDrive(kEnclosureDrive);
// Long enough for a thread to come round, short enough for a test.
constexpr std::chrono::milliseconds kShortWait = 30ms;

// Counts the opens and closes that reach the disks.
class CountingBackend final : public DiskBackend {
  public:
    explicit CountingBackend(DiskBackend& disks) : disks_(disks) {}
    OpenResult Open(DiskSelector selector,
                    std::chrono::milliseconds lock_wait = kDiskLockWait) override {
        ++opens;
        return disks_.Open(selector, lock_wait);
    }
    std::optional<DiskError> Execute(DiskHandle handle, const ScsiRequest& request,
                                     std::span<std::uint8_t> data) override {
        return disks_.Execute(handle, request, data);
    }
    void Close(DiskHandle handle) override {
        ++closes;
        disks_.Close(handle);
    }

    int opens = 0;
    int closes = 0;

  private:
    DiskBackend& disks_;
};

// Time for several threads: every wait moves it on and lets the other threads run, so two
// consoles' requests meet as often as they can.
class SharedVirtualClock final : public platform::Clock {
  public:
    std::uint64_t NowMs() const override { return now_ms_.load(); }
    void SleepMs(std::uint32_t ms) override {
        now_ms_ += ms;
        std::this_thread::yield();
    }

  private:
    std::atomic<std::uint64_t> now_ms_{0};
};

// Lets the other threads run before every sector read of a command.
class YieldingPump final : public platform::MessagePump {
  public:
    void ProcessPending() override { std::this_thread::yield(); }
};

// A console of its own on shared disks: its transport and command channel.
struct Console {
    Console(DiskBackend& disks, platform::Clock& clock)
        : transport(disks, clock), target(kEnclosure), channel(transport, clock, pump, target) {}

    DiskTransport transport;
    YieldingPump pump;
    FixedCommandTarget target;
    CommandChannel channel;
};

TEST(DiskLock, SecondOpenOfAnOpenDiskWaitsWhoeverMakesItAndFailsAsBusy) {
    platform::VirtualClock clock;
    sim::SimulatedDisks disks(sim::DefaultScenario(), clock);
    const OpenResult first = disks.Open(kEnclosure);
    ASSERT_TRUE(first.ok());

    // The same thread and another thread alike: the lock is not re-entrant.
    const auto same_thread = disks.Open(kEnclosure, kShortWait);
    const auto other_thread =
        std::async(std::launch::async, [&] { return disks.Open(kEnclosure, kShortWait); }).get();
    for (const OpenResult& busy : {same_thread, other_thread}) {
        EXPECT_FALSE(busy.ok());
        EXPECT_EQ(busy.error, "physical drive 1: in use by another console");
        EXPECT_TRUE(IsDiskInUse(busy.cause));
    }
    EXPECT_FALSE(IsDiskInUse(disks.Open(PhysicalDrive(7), kNoLockWait).cause))
        << "a disk that is not there is not busy";
    // The lock is per disk.
    const OpenResult plain = disks.Open(PhysicalDrive(0), kNoLockWait);
    ASSERT_TRUE(plain.ok());
    disks.Close(plain.handle);

    // A wait long enough sees the first open close.
    auto waiting = std::async(std::launch::async, [&] { return disks.Open(kEnclosure, 5s); });
    std::this_thread::sleep_for(kShortWait);
    disks.Close(first.handle);
    const OpenResult after = waiting.get();
    ASSERT_TRUE(after.ok()) << after.error;
    disks.Close(after.handle);
    EXPECT_TRUE(disks.Open(kEnclosure, kNoLockWait).ok());
}

TEST(DiskLock, UnpluggingAnOpenDiskReleasesItsLock) {
    platform::VirtualClock clock;
    sim::SimulatedDisks disks(sim::DefaultScenario(), clock);
    const OpenResult stale = disks.Open(kEnclosure);
    ASSERT_TRUE(stale.ok());
    ASSERT_TRUE(disks.SetPlugged(kEnclosureDrive, false));
    ASSERT_TRUE(disks.SetPlugged(kEnclosureDrive, true));
    EXPECT_TRUE(disks.Open(kEnclosure, kNoLockWait).ok());
}

// Two consoles, each on its own thread, send commands to one enclosure: every command's
// packet and reply polls must reach the controller in one piece.
TEST(DiskLock, TwoConsolesOnOneEnclosureNeverInterleaveTheirPackets) {
    SharedVirtualClock clock;
    sim::SimulatedDisks disks(sim::DefaultScenario(), clock);
    disks.set_recording(true);
    constexpr int kCommands = 100;
    const auto talk = [&](std::uint8_t code) {
        Console console(disks, clock);
        ReplySector answer{};
        int done = 0;
        for (int i = 0; i < kCommands; ++i) {
            done += Succeeded(console.channel.ExecuteCommand(code, answer)) ? 1 : 0;
            std::this_thread::sleep_for(100us);  // as consoles pause between commands
        }
        return done;
    };
    auto first = std::async(std::launch::async, talk, kCmdReadStatus);
    auto second = std::async(std::launch::async, talk, kCmdReadInfo);
    EXPECT_EQ(first.get(), kCommands);
    EXPECT_EQ(second.get(), kCommands);

    // Each command opens the disk once: the requests of one open form one unbroken run.
    std::set<DiskHandle> finished;
    DiskHandle current = kInvalidDisk;
    std::size_t runs = 0;
    for (const sim::RequestRecord& request : disks.requests()) {
        if (request.handle != current) {
            ASSERT_FALSE(finished.contains(request.handle))
                << "requests of handle " << request.handle << " were split by another open";
            finished.insert(current);
            current = request.handle;
            ++runs;
        }
    }
    EXPECT_EQ(runs, 2u * kCommands);
    const sim::ControllerStats stats = disks.enclosure(kEnclosureDrive)->stats();
    EXPECT_EQ(stats.packets, 2u * kCommands);
    EXPECT_EQ(stats.bad_checksums, 0u);
    EXPECT_EQ(stats.bad_headers, 0u);
    EXPECT_EQ(stats.abandoned, 0u);
    testing::AuditRequests(disks);
}

TEST(DiskHold, OpensUnderAHoldReuseItsHandleAndTheBackendSeesOneOpen) {
    platform::VirtualClock clock;
    sim::SimulatedDisks disks(sim::DefaultScenario(), clock);
    CountingBackend backend(disks);
    Console console(backend, clock);
    ReplySector answer{};
    {
        const DiskHold hold(console.transport, kEnclosure);
        ASSERT_TRUE(hold.ok());
        {
            const DiskHold nested(console.transport, kEnclosure);
            EXPECT_EQ(nested.handle(), hold.handle());
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(console.channel.ExecuteCommand(kCmdReadStatus, answer), CommandResult::kDone);
            const ScopedDisk disk(console.transport, kEnclosure);
            ASSERT_TRUE(disk.ok());
            EXPECT_EQ(disk.handle(), hold.handle());
            std::array<std::uint8_t, 128> block{};
            EXPECT_EQ(console.channel.SpiReadBlock(disk.handle(), 0, block), CommandResult::kDone);
        }
        // Another thread on the same transport is another conversation: it waits like any.
        const OpenResult elsewhere =
            std::async(std::launch::async, [&] {
                return console.transport.OpenEnclosureDisk(kEnclosure, kShortWait);
            }).get();
        EXPECT_TRUE(IsDiskInUse(elsewhere.cause));
        EXPECT_EQ(disks.open_handles(), 1u);
        EXPECT_EQ(backend.closes, 0);
    }
    EXPECT_EQ(backend.opens, 2);  // the hold's, and the other thread's attempt
    EXPECT_EQ(backend.closes, 1);
    EXPECT_EQ(disks.open_handles(), 0u);
    EXPECT_EQ(console.channel.ExecuteCommand(kCmdReadStatus, answer), CommandResult::kDone);
    EXPECT_EQ(disks.open_handles(), 0u);
}

TEST(DiskHold, AHoldThatCannotOpenSaysWhyAndHoldsNothing) {
    platform::VirtualClock clock;
    sim::SimulatedDisks disks(sim::DefaultScenario(), clock);
    Console console(disks, clock);
    const OpenResult other = disks.Open(kEnclosure);
    ASSERT_TRUE(other.ok());
    {
        const DiskHold hold(console.transport, kEnclosure, kNoLockWait);
        EXPECT_FALSE(hold.ok());
        EXPECT_TRUE(IsDiskInUse(hold.cause()));
        EXPECT_THAT(hold.error(), HasSubstr("in use by another console"));
        EXPECT_FALSE(console.transport.OpenEnclosureDisk(kEnclosure, kNoLockWait).ok());
    }
    disks.Close(other.handle);
    EXPECT_EQ(disks.open_handles(), 0u);
}

}  // namespace
}  // namespace raid::device
