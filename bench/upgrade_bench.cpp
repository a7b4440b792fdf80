// A firmware upgrade of a flash-filling image through the simulated enclosure: the backup read,
// the erase, the program and the read-back. With every wait in virtual time: the commands sent
// against the fewest the procedure can send, and the host's CPU time. With the channel's real
// waits: the wall time against the pauses the command channel must make.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "device/command_channel.hpp"
#include "firmware/firmware_image.hpp"
#include "firmware/firmware_image_layout.hpp"
#include "firmware/firmware_upgrade.hpp"
#include "firmware/flash_access.hpp"
#include "firmware/upgrade_plan.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "support/firmware_images.hpp"
#include "support/quiet_doubles.hpp"

namespace {

using namespace raid;

constexpr std::uint8_t kEnclosureDrive = 1;
// The largest image the simulated enclosure's 512 KiB flash takes with the erase margin.
constexpr std::uint32_t kImageSize = 0x7F000;
// The channel sleeps this long after every reply it reads.
constexpr std::uint32_t kPauseAfterReplyMs = 10;

class NoView final : public firmware::UpgradeView {
  public:
    bool EnterUpgrading() override { return true; }
    void SetUpgradeTarget(std::uint32_t) override {}
    void LeaveUpgrading() override {}
    void ShowProgress(firmware::UpgradeStep, std::uint32_t) override {}
    void StepBegun(firmware::UpgradeStep) override {}
    void SetProgressPosition(std::uint32_t) override {}
    void HideProgress() override {}
};

// The fewest commands: one read per block of the whole flash for the backup, one erase per
// sector of the erase length, one program and one read per block of the image.
constexpr std::uint64_t CommandFloor(std::uint32_t image_size) {
    const std::uint32_t blocks =
        (image_size + firmware::kFlashBlockSize - 1) / firmware::kFlashBlockSize;
    const std::uint32_t sectors =
        firmware::upgrade::EraseLength(firmware::upgrade::UsedFlashSize(image_size)) /
        firmware::kFlashSectorSize;
    return firmware::upgrade::kBackupUnits + sectors + 2ull * blocks;
}
static_assert(CommandFloor(kImageSize) == 4096 + 128 + 2 * 4064);

// One upgrade on a fresh enclosure; the number of commands the controller took.
std::uint64_t Upgrade(platform::Clock& clock, const firmware::FirmwareImage& image,
                      const std::filesystem::path& backup) {
    sim::SimulatedDisks disks(sim::DefaultScenario(), clock);
    device::DiskTransport transport(disks, clock);
    platform::NoMessagePump pump;
    const device::FixedCommandTarget target(device::PhysicalDrive(kEnclosureDrive));
    device::CommandChannel channel(transport, clock, pump, target);
    testing::QuietMessages messages;
    std::atomic<std::uint32_t> progress{0};
    firmware::FlashAccess flash(transport, channel, pump, messages, progress);
    NoView view;
    firmware::FirmwareUpgrade upgrade(transport, flash, progress, messages, view);
    const firmware::UpgradeReport report = upgrade.Run({
        .image = image,
        .disk = {1, 0, device::PhysicalDrive(kEnclosureDrive)},
        .enclosure_type = sim::DefaultEnclosure().flash.type_code,
        .bridge_type = 0,
        .backup_file = backup,
        .cancel = nullptr,
    });
    if (!report.completed()) {
        return 0;
    }
    return disks.enclosure(kEnclosureDrive)->stats().packets;
}

struct Image {
    Image() {
        auto bytes = testing::MakeFirmwareImage(firmware::image::kProductCheckAbove, {0x12, 0x34},
                                                kImageSize);
        bytes[firmware::image::kTypeCodeOffset] = sim::DefaultEnclosure().flash.type_code;
        files.files["image.bin"] = {.bytes = std::move(bytes)};
        testing::QuietMessages messages;
        (void)image.Load(files, "image.bin", std::nullopt, messages);
    }
    testing::MemoryImageFiles files;
    firmware::FirmwareImage image;
    std::filesystem::path backup =
        std::filesystem::temp_directory_path() / "upgrade-bench-backup.bin";
};

void Report(benchmark::State& state, std::uint64_t commands) {
    state.counters["commands"] = static_cast<double>(commands);
    state.counters["command_floor"] = static_cast<double>(CommandFloor(kImageSize));
    if (commands != CommandFloor(kImageSize)) {
        state.SkipWithError("the upgrade failed or sent more commands than its floor");
    }
}

void BM_UpgradeWithoutWaits(benchmark::State& state) {
    const Image image;
    std::uint64_t commands = 0;
    for (auto _ : state) {
        platform::VirtualClock clock;
        commands = Upgrade(clock, image.image, image.backup);
    }
    Report(state, commands);
    std::filesystem::remove(image.backup);
}
BENCHMARK(BM_UpgradeWithoutWaits)->Unit(benchmark::kMillisecond);

void BM_UpgradeWithRealWaits(benchmark::State& state) {
    const Image image;
    std::uint64_t commands = 0;
    for (auto _ : state) {
        platform::SystemClock clock;
        commands = Upgrade(clock, image.image, image.backup);
    }
    Report(state, commands);
    const double floor_s =
        static_cast<double>(CommandFloor(kImageSize)) * kPauseAfterReplyMs / 1000;
    state.counters["pause_floor_s"] = floor_s;
    std::filesystem::remove(image.backup);
}
BENCHMARK(BM_UpgradeWithRealWaits)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
