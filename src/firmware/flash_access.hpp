#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/command_channel.hpp"
#include "device/command_target.hpp"
#include "device/disk_selector.hpp"
#include "device/disk_transport.hpp"
#include "platform/message_pump.hpp"
#include "platform/user_messages.hpp"

namespace raid::firmware {

using device::kNoUpgradeTarget;

// The flash commands move 128 bytes per read or program and erase 4096-byte sectors.
inline constexpr std::uint32_t kFlashBlockSize = 128;
inline constexpr std::uint32_t kFlashSectorSize = 4096;
// The controller's SPI flash: what a whole read covers, and the most an image may hold.
inline constexpr std::uint32_t kFlashSize = 512 * 1024;
static_assert(kFlashSize % kFlashSectorSize == 0 && kFlashSectorSize % kFlashBlockSize == 0);
// Tries per unit before an operation gives up.
inline constexpr int kFlashTriesPerUnit = 9;
using platform::kErrorPanel;

// The enclosure that erase and program address, as the console's state resolves it: they
// write only while an upgrade has a target within the device list.
struct UpgradeDisk {
    std::size_t enclosure_count = 0;                  // entries in the device list
    std::uint32_t upgrade_target = kNoUpgradeTarget;  // index into the device list
    device::DiskSelector drive{};  // the target entry's physical drive number (low four bits)
};

// Reads, erases and programs the SPI flash of one enclosure through its controller, one unit
// per command. Each unit gets up to nine tries; the user interface processes its messages
// before every try, every failed try writes a retry text into the error panel, and a unit
// that fails nine times ends the operation with a failure text there. Units already done stay
// done. Each operation opens the enclosure disk itself and closes it before it returns.
//
// `progress` is the caller's flash progress counter: incremented once per unit done, never
// reset here.
class FlashAccess {
  public:
    FlashAccess(device::DiskTransport& transport, device::CommandChannel& channel,
                platform::MessagePump& pump, platform::UserMessages& messages,
                std::atomic<std::uint32_t>& progress)
        : transport_(transport),
          channel_(channel),
          pump_(pump),
          messages_(messages),
          progress_(progress) {}

    // Reads destination.size() bytes from flash address `start` of the enclosure on `drive`.
    // A last partial unit is read whole; only the bytes that fit are kept. A unit counts as
    // read only when the controller delivered its bytes: a reply that says done but carries
    // none is a failed try. When `stop` is given and becomes true, the read ends before its
    // next try and returns false, with no failure text.
    bool ReadSPI(device::DiskSelector drive, std::uint32_t start,
                 std::span<std::uint8_t> destination, const std::atomic<bool>* stop = nullptr);

    // Erases every 4096-byte sector that the `length` bytes from `start` touch.
    bool EraseSPI(const UpgradeDisk& target, std::uint32_t start, std::uint32_t length);

    // Programs source.size() bytes from flash address `start`; the range must be erased. A last
    // partial unit is filled up with 0xFF, which leaves the erased flash beyond as it is.
    bool WriteSPI(const UpgradeDisk& target, std::uint32_t start,
                  std::span<const std::uint8_t> source);

    // Why the last operation failed, with the place: "block 0x1F80: 0xF1 the read of the reply
    // sector failed: reading sector 0x...: Input/output error", or the open error of the disk.
    // Empty after an operation that succeeded or was stopped.
    const std::string& failure() const { return failure_; }
    // The last text an operation put into the error panel (a retry or failure text, or the
    // open error); empty before any.
    const std::string& error_panel() const { return error_panel_; }

    // The checks that erase and program make before they touch the disk: a device list that
    // is not empty and an upgrade target within it. On failure they say so in the error panel
    // and a message box.
    bool UpgradeTargetUsable(const UpgradeDisk& target);

  private:
    void SetErrorPanel(std::string text);

    enum class Operation { kRead, kProgram, kErase };

    // Opens the disk of an operation; on failure shows "Invalid Drive", puts the open error into
    // the error panel and keeps it as the failure.
    bool OpenDisk(const device::ScopedDisk& disk);
    // Empty for a command that was done, else the result in words.
    std::string Cause(device::CommandResult result) const;
    // Runs `try_unit(address, offset)`, empty when the try did the unit, else why not, for
    // each unit of the range with the tries and reports described above; true when every unit
    // was done. Ends early, with false, once `stop` is set.
    template <typename TryUnit>
    bool RunUnits(Operation operation, std::uint32_t start, std::uint64_t length, TryUnit try_unit,
                  const std::atomic<bool>* stop = nullptr);

    device::DiskTransport& transport_;
    device::CommandChannel& channel_;
    platform::MessagePump& pump_;
    platform::UserMessages& messages_;
    std::atomic<std::uint32_t>& progress_;
    std::string failure_;
    std::string error_panel_;
};

}  // namespace raid::firmware
