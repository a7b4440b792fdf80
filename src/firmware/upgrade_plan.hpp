#pragma once

#include <cstdint>

#include "firmware/firmware_image_layout.hpp"
#include "firmware/flash_access.hpp"
#include "firmware/upgrade_step.hpp"

// The sizes an upgrade works with, all derived from the image size.
namespace raid::firmware::upgrade {

// The flash an upgrade treats as used: the image size rounded down to 8 KiB, plus 8 KiB, so a
// whole number of 8 KiB blocks always larger than the image.
inline constexpr std::uint32_t kFlashSizeStep = image::kEraseMargin;
constexpr std::uint32_t UsedFlashSize(std::uint32_t image_size) {
    return (image_size & ~(kFlashSizeStep - 1)) + kFlashSizeStep;
}

// What the erase covers: the used flash, twice over when that is at most 64 KiB.
inline constexpr std::uint32_t kSmallFlash = 0x10000;
constexpr std::uint32_t EraseLength(std::uint32_t used) {
    return used <= kSmallFlash ? used * 2 : used;
}

// The progress bar counts one unit per block programmed and per block read back, one per
// sector erased, and a margin.
inline constexpr std::uint32_t kProgressMargin = 30;
constexpr std::uint32_t ProgressMaximum(std::uint32_t used) {
    return (used / kFlashBlockSize) * 2 + used / kFlashSectorSize + kProgressMargin;
}

// The backup reads the whole flash, one block per unit.
inline constexpr std::uint32_t kBackupUnits = kFlashSize / kFlashBlockSize;

// The units of each step for an image of `image_size` bytes: sectors erased, and blocks
// programmed (and read back).
constexpr std::uint32_t EraseUnits(std::uint32_t image_size) {
    return EraseLength(UsedFlashSize(image_size)) / kFlashSectorSize;
}
constexpr std::uint32_t ImageUnits(std::uint32_t image_size) {
    return (image_size + kFlashBlockSize - 1) / kFlashBlockSize;
}
// The units `step` does for an image of `image_size` bytes; none once the upgrade ended.
constexpr std::uint32_t StepUnits(UpgradeStep step, std::uint32_t image_size) {
    switch (step) {
        case UpgradeStep::kBackup:
            return kBackupUnits;
        case UpgradeStep::kErase:
            return EraseUnits(image_size);
        case UpgradeStep::kProgram:
        case UpgradeStep::kVerify:
            return ImageUnits(image_size);
        case UpgradeStep::kDone:
        case UpgradeStep::kFailed:
            break;
    }
    return 0;
}

static_assert(EraseUnits(0x7F000) == 128 && ImageUnits(0x7F000) == 4064 && ImageUnits(1) == 1);

static_assert((kFlashSizeStep & (kFlashSizeStep - 1)) == 0);
static_assert(UsedFlashSize(0x80000) == 0x82000);
static_assert(UsedFlashSize(0x7F000) == 0x80000 && EraseLength(0x80000) == 0x80000);
static_assert(ProgressMaximum(0x80000) == 8350);
static_assert(UsedFlashSize(0xF000) == 0x10000 && EraseLength(0x10000) == 0x20000);
static_assert(UsedFlashSize(image::kMaximumSize) <= image::kAddressableFlash);

}  // namespace raid::firmware::upgrade
