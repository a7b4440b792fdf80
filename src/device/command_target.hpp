#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "device/disk_selector.hpp"

namespace raid::device {

// Device-list entries keep the physical drive number in their low four bits.
inline constexpr std::uint32_t kEntryDriveMask = 0x0F;

// UpgradeTarget when no upgrade runs.
inline constexpr std::uint32_t kNoUpgradeTarget = 0x100;

// Which disk the self-opening commands (ExecuteCommand, AtaCommand, AtaFetch) address. The
// owner of the console's state answers; nullopt when no disk can be addressed.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    virtual std::optional<DiskSelector> CommandTargetDrive() const = 0;
};

// Always the same disk: the command line and tests address one enclosure.
class FixedCommandTarget final : public CommandTarget {
  public:
    explicit FixedCommandTarget(DiskSelector drive) : drive_(drive) {}
    std::optional<DiskSelector> CommandTargetDrive() const override { return drive_; }
    void set_drive(DiskSelector drive) { drive_ = drive; }

  private:
    DiskSelector drive_;
};

// What decides the target, in this order: the enclosure being upgraded while the upgrade
// addresses it; else the drive being probed while discovery probes; else the current device.
struct TargetState {
    bool upgrade_addresses_target = false;
    std::uint32_t upgrade_target = kNoUpgradeTarget;  // index into the device list
    bool probing = false;
    std::uint32_t drive_being_probed = 0;  // a drive number or a device-list entry
    std::uint32_t current_device = 0;      // index into the device list
    std::span<const std::uint32_t> device_list;
};

std::optional<DiskSelector> SelectCommandTarget(const TargetState& state);

}  // namespace raid::device
