// Changes over virtual time: the timeline of a scenario file applied lazily as requests
// arrive, a rebuild whose position grows with time, the backup schedule counting down.
#include <gtest/gtest.h>

#include "sim/controller_model.hpp"
#include "sim_test_bench.hpp"

namespace raid::sim {
namespace {

using testing::AtaText;
using testing::Bench;
using testing::BigEndian;
using testing::Sector;
using testing::ShortPacket;

const std::string kExamples = RAID_EXAMPLES_DIR;

struct Progress {
    std::uint8_t status;
    std::uint64_t total;
    std::uint64_t position;
};

// Reads the answer to ShortPacket(0x15): byte 84 as the status, six big-endian bytes from 94 as
// the total and five from 119 as the position.
Progress ReadProgress(Bench& bench) {
    const Sector reply = bench.Answer(ShortPacket(0x15));
    return {reply[84], BigEndian(reply, 94, 6), BigEndian(reply, 119, 5)};
}

// Moves the clock to `at_ms` from the start and reads the drive status.
Sector StatusAt(Bench& bench, std::uint64_t at_ms) {
    // The difference is unsigned, so times must not go backwards; an earlier `at_ms` would wrap
    // around.
    bench.clock.Advance(at_ms - bench.clock.NowMs());
    return bench.Answer(ShortPacket(0x17));
}

TEST(SimTimeline, DriveFailsThenIsRebuiltThenTheEnclosureIsUnplugged) {
    Bench bench(LoadScenarioFile(kExamples + "/timeline.json"));
    // The failure is due at 30,000 ms and is in force from that exact millisecond.
    EXPECT_EQ(StatusAt(bench, 29'999)[160], kDriveInService);
    EXPECT_EQ(StatusAt(bench, 30'000)[160], kDriveFailed);
    EXPECT_EQ(StatusAt(bench, 35'000)[160], kDriveAbsent);

    EXPECT_EQ(StatusAt(bench, 40'000)[160], kDriveRebuildTarget);
    const Progress start = ReadProgress(bench);
    EXPECT_EQ(start.status, kRebuildRunning);
    EXPECT_EQ(start.position, 0u);
    EXPECT_EQ(start.total, bench.disks.enclosure(1)->state().volume_capacity);

    // Started at 40,000 ms and halfway at 70,000, the rebuild runs 60,000 ms and should end at
    // 100,000.
    StatusAt(bench, 70'000);
    const Progress half = ReadProgress(bench);
    EXPECT_EQ(half.status, kRebuildRunning);
    EXPECT_EQ(half.position, half.total / 2);
    // Byte 127 is the one a temperature change sets, as ChangesFromCodeApplyAtOnce shows.
    const Sector info = bench.Answer(ShortPacket(0x11));
    EXPECT_EQ(info[127], 52);
    EXPECT_EQ(info[128] << 8 | info[129], 1200);

    // One millisecond before 100,000 the position still falls short of the total; the end arrives
    // on the exact millisecond.
    StatusAt(bench, 99'999);
    EXPECT_LT(ReadProgress(bench).position, half.total);
    const Sector done = StatusAt(bench, 100'000);
    EXPECT_EQ(done[160], kDriveInService);
    EXPECT_EQ(AtaText(std::span(done).subspan(160 + 44, 20)), "SD2K0A1B0099        ");
    EXPECT_EQ(ReadProgress(bench).status, kRebuildNone);

    // At 120,000 ms neither a read nor opening the physical drive succeeds.
    bench.clock.Advance(20'000);
    EXPECT_FALSE(bench.Read(0x11));
    EXPECT_FALSE(bench.disks.Open(device::PhysicalDrive(1)).ok());
}

// Requests that come long after several changes see all of them, in time order: the rebuild
// runs from its own start time, not from the request that noticed it.
TEST(SimTimeline, LateRequestSeesEveryChangeInOrder) {
    Bench bench(LoadScenarioFile(kExamples + "/timeline.json"));
    // The first request comes at 100,000 ms, so every change due until then is applied in one go,
    // in time order.
    const Sector status = StatusAt(bench, 100'000);
    EXPECT_EQ(status[84], kDriveInService);
    EXPECT_EQ(status[160], kDriveInService);
    EXPECT_EQ(ReadProgress(bench).status, kRebuildNone);
}

TEST(SimTimeline, RebuildRunsLinearlyFromItsStartingPosition) {
    Bench bench(LoadScenarioFile(kExamples + "/rebuilding.json"));
    // kStart is a quarter of kTotal; half of the rest done at 300,000 ms puts the end at 600,000,
    // after which the position reads 0.
    constexpr std::uint64_t kTotal = 3'907'029'168;
    constexpr std::uint64_t kStart = 976'757'292;
    EXPECT_EQ(StatusAt(bench, 0)[160], kDriveRebuildTarget);
    EXPECT_EQ(ReadProgress(bench).position, kStart);
    StatusAt(bench, 300'000);
    EXPECT_EQ(ReadProgress(bench).position, kStart + (kTotal - kStart) / 2);
    EXPECT_EQ(StatusAt(bench, 600'000)[160], kDriveInService);
    const Progress done = ReadProgress(bench);
    EXPECT_EQ(done.status, kRebuildNone);
    EXPECT_EQ(done.position, 0u);
}

TEST(SimTimeline, BackupScheduleCountsDownAndStartsAgain) {
    Bench bench;
    ASSERT_EQ(bench.Answer(ShortPacket(0x73))[48], 0x20);  // preset 1: one day
    // Byte 135 counts blocks of 60480 units on top of the big-endian count at 132; one hour takes
    // 360 units, so a unit is 10,000 ms and the day is 8640 units.
    const auto time_left = [&] {
        const Sector info = bench.Answer(ShortPacket(0x11));
        return info[135] * 60480u + BigEndian(info, 132, 2);
    };
    EXPECT_EQ(time_left(), 8640u);
    bench.clock.Advance(3'600'000);
    EXPECT_EQ(time_left(), 8640u - 360);
    // Now 10,000 ms short of a day: 8640 - 360 - 8279 leaves 1, and the next unit starts the count
    // again at 8640.
    bench.clock.Advance(23 * 3'600'000 - 10'000);
    EXPECT_EQ(time_left(), 1u);
    bench.clock.Advance(10'000);
    EXPECT_EQ(time_left(), 8640u);
}

TEST(SimTimeline, ChangesFromCodeApplyAtOnce) {
    Bench bench;
    DiskChange change;
    change.drive = DriveChange{};
    change.drive->index = 0;
    change.drive->state_code = kDriveInserted;
    change.temperature = 60;
    // Apply takes effect without any clock advance; the next answers already show both changes.
    ASSERT_TRUE(bench.disks.Apply(1, change));
    EXPECT_EQ(bench.Answer(ShortPacket(0x17))[84], kDriveInserted);
    EXPECT_EQ(bench.Answer(ShortPacket(0x11))[127], 60);
    // A plain disk has no enclosure to change.
    EXPECT_FALSE(bench.disks.Apply(0, change));
    EXPECT_FALSE(bench.disks.Apply(7, change));
}

TEST(SimTimeline, AFailedRebuild) {
    Bench bench(ParseScenario(R"({
        "disks": [{"drive": 1, "type": "enclosure",
                   "rebuild": {"status": "rebuilding", "duration_ms": 60000}}],
        "timeline": [{"at_ms": 20000, "disk": 1, "rebuild": {"status": "failed"}}]
    })",
                              "rebuild-fails.json"));
    EXPECT_EQ(StatusAt(bench, 10'000)[160], kDriveRebuildTarget);

    // The failure is due at 20,000 ms, a third of the way into the 60,000 ms rebuild.
    EXPECT_EQ(StatusAt(bench, 20'000)[160], kDriveRebuildFailed);
    EXPECT_EQ(ReadProgress(bench).status, kRebuildFailed);
    // The failed rebuild stays failed: nothing finishes it later.
    EXPECT_EQ(StatusAt(bench, 90'000)[160], kDriveRebuildFailed);
}

}  // namespace
}  // namespace raid::sim
