/*
 * Runs the SPI flash commands on an enclosure over its disk. ReadSPI, EraseSPI and WriteSPI each
 * open the drive for the length of the call, and the last two first check that an upgrade target
 * is chosen. All three hand a per-unit action to RunUnits, which walks the range in erase sectors
 * or flash blocks and gives each unit up to kFlashTriesPerUnit tries. It lets pending messages run
 * before each try and adds one to the progress counter per unit done. Failures leave text in the
 * error panel and, with their address, in failure_.
 */
#include "firmware/flash_access.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace raid::firmware {

namespace {

constexpr std::uint8_t kErasedByte = 0xFF;

// "ReadSPI fail 3 times, Address = 1F80": the program retry text has no blank before the
// count. Addresses are upper-case hexadecimal with at least four digits.
std::string RetryText(std::string_view name, bool blank_before_count, int tries,
                      std::uint32_t address) {
    // The blank before the count is optional, and the address is zero-padded to four hex digits
    // and widens when needed: ("EraseSPI", true, 2, 0x20) gives "EraseSPI fail 2 times, Address =
    // 0020", and 0x12000 prints as 12000.
    return fmt::format("{} fail{}{} times, Address = {:04X}", name, blank_before_count ? " " : "",
                       tries, address);
}

std::string FailureText(std::string_view name, std::uint32_t address) {
    // This is the panel text once every try of one unit failed, e.g. "WriteSPI fail, Address =
    // 0000".
    return fmt::format("{} fail, Address = {:04X}", name, address);
}

}  // namespace

void FlashAccess::SetErrorPanel(std::string text) {
    messages_.SetStatusPanel(kErrorPanel, text);
    // The text is kept so that callers can repeat the panel's text through error_panel().
    error_panel_ = std::move(text);
}

std::string FlashAccess::Cause(device::CommandResult result) const {
    // An empty string means success, which is how RunUnits tells a done unit from a failed one.
    return device::Succeeded(result) ? std::string() : channel_.DescribeFailure(result);
}

template <typename TryUnit>
bool FlashAccess::RunUnits(Operation operation, std::uint32_t start, std::uint64_t length,
                           TryUnit try_unit, const std::atomic<bool>* stop) {
    const std::string_view name = operation == Operation::kRead      ? "ReadSPI"
                                  : operation == Operation::kProgram ? "WriteSPI"
                                                                     : "EraseSPI";
    const bool blank_before_count = operation != Operation::kProgram;
    // Erase steps by sectors, and read and program step by blocks; `length` counts bytes, so the
    // last unit may be partial, and try_unit gets its offset to cut it.
    const std::uint32_t unit = operation == Operation::kErase ? kFlashSectorSize : kFlashBlockSize;

    // Clearing first means a run that succeeds, or stops on the flag, leaves failure_ empty.
    failure_.clear();
    // A length of 0 runs no unit and returns true.
    for (std::uint64_t offset = 0; offset < length; offset += unit) {
        const auto address = static_cast<std::uint32_t>(start + offset);
        bool done = false;
        std::string cause;
        for (int tries = 1; tries <= kFlashTriesPerUnit && !done; ++tries) {
            // Pending messages run before every try so the calling thread stays responsive, and a
            // stop set meanwhile is seen at once; stopping returns false with no failure text.
            pump_.ProcessPending();
            if (stop != nullptr && stop->load()) {
                return false;
            }
            cause = try_unit(address, offset);
            done = cause.empty();
            if (!done) {
                // Each failed try overwrites the panel with its own retry count.
                SetErrorPanel(RetryText(name, blank_before_count, tries, address));
            }
        }
        if (!done) {
            SetErrorPanel(FailureText(name, address));
            // Only the last try's cause is kept, with the unit's start address.
            failure_ = fmt::format("block 0x{:04X}: {}", address, cause);
            messages_.SetStatusPanelDetail(kErrorPanel, failure_);
            return false;
        }
        // Progress is counted per unit, not per byte, and only for units that succeeded.
        progress_.fetch_add(1);
    }
    return true;
}

bool FlashAccess::OpenDisk(const device::ScopedDisk& disk) {
    failure_.clear();
    if (disk.ok()) {
        return true;
    }
    // The fixed text in the box, the cause beside it in the error panel.
    failure_ = disk.error();
    SetErrorPanel(failure_);
    messages_.ShowMessage("Invalid Drive", "");
    return false;
}

bool FlashAccess::UpgradeTargetUsable(const UpgradeDisk& target) {
    failure_.clear();
    // An empty device list is told apart from a position outside the list.
    if (target.enclosure_count == 0) {
        SetErrorPanel("Device not found!!!");
        messages_.ShowMessage("No Device found !", "Message");
        return false;
    }
    // A position at or past the count, e.g. 2 in a list of 2, means there is no upgrade target.
    if (target.upgrade_target >= target.enclosure_count) {
        SetErrorPanel("No Upgrade Mode!!!");
        messages_.ShowMessage("No Upgrade Mode !", "Message");
        return false;
    }
    return true;
}

bool FlashAccess::ReadSPI(device::DiskSelector drive, std::uint32_t start,
                          std::span<std::uint8_t> destination, const std::atomic<bool>* stop) {
    // ReadSPI takes only a drive and skips the target check, so it serves the backup and the
    // read-back alike.
    const device::ScopedDisk disk(transport_, drive);
    if (!OpenDisk(disk)) {
        return false;
    }
    // Every command answers a whole block; a last partial one is cut to what the caller's
    // buffer holds.
    std::array<std::uint8_t, kFlashBlockSize> block{};
    return RunUnits(
        Operation::kRead, start, destination.size(),
        [&](std::uint32_t address, std::uint64_t offset) {
            // A reply with status 0x00 counts as done but carries no flash bytes: the block
            // holds nothing of this unit then, so the try failed.
            if (const auto result = channel_.SpiReadBlock(disk.handle(), address, block);
                !device::Succeeded(result)) {
                return channel_.DescribeFailure(result);
            }
            if (channel_.controller_status() != device::kStatusSuccess) {
                return fmt::format(
                    "the controller answered with status 0x{:02X} and no flash bytes",
                    channel_.controller_status());
            }
            // Only the bytes left in the destination are copied: with 1.5 blocks requested, the
            // second unit's offset is one block and it keeps half a block.
            const auto keep = std::min<std::uint64_t>(kFlashBlockSize, destination.size() - offset);
            std::copy_n(block.begin(), keep, destination.begin() + offset);
            return std::string();
        },
        stop);
}

bool FlashAccess::EraseSPI(const UpgradeDisk& target, std::uint32_t start, std::uint32_t length) {
    if (!UpgradeTargetUsable(target)) {
        return false;
    }
    const device::ScopedDisk disk(transport_, target.drive);
    if (!OpenDisk(disk)) {
        return false;
    }
    // A range that starts inside a sector erases that sector from its first byte, so the
    // whole range ends up erased.
    const std::uint32_t first = start - start % kFlashSectorSize;
    // A zero length covers nothing, so an unaligned start then erases no sector.
    const std::uint64_t covered = length == 0 ? 0 : std::uint64_t{length} + (start - first);
    // No stop flag is passed, so an erase cannot be stopped once begun.
    return RunUnits(Operation::kErase, first, covered,
                    [&](std::uint32_t address, std::uint64_t /*offset*/) {
                        return Cause(channel_.SpiEraseSector(disk.handle(), address));
                    });
}

bool FlashAccess::WriteSPI(const UpgradeDisk& target, std::uint32_t start,
                           std::span<const std::uint8_t> source) {
    if (!UpgradeTargetUsable(target)) {
        return false;
    }
    const device::ScopedDisk disk(transport_, target.drive);
    if (!OpenDisk(disk)) {
        return false;
    }
    std::array<std::uint8_t, kFlashBlockSize> block{};
    return RunUnits(Operation::kProgram, start, source.size(),
                    [&](std::uint32_t address, std::uint64_t offset) {
                        const auto data = source.subspan(offset);
                        // Whole blocks are sent straight from the source without a copy.
                        if (data.size() >= kFlashBlockSize) {
                            return Cause(channel_.SpiProgramBlock(disk.handle(), address,
                                                                  data.first<kFlashBlockSize>()));
                        }
                        // Programming 0xFF leaves erased bits as they are.
                        block.fill(kErasedByte);
                        // A last partial block of, say, 10 bytes goes out as those 10 bytes
                        // followed by 0xFF to the block's end.
                        std::copy(data.begin(), data.end(), block.begin());
                        return Cause(channel_.SpiProgramBlock(disk.handle(), address, block));
                    });
}

}  // namespace raid::firmware
