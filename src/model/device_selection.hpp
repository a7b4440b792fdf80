#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "device/command_target.hpp"
#include "device/storage_inventory.hpp"

namespace raid::model {

// Discovery keeps at most four enclosures; the window shows two.
inline constexpr std::size_t kMaxEnclosures = 4;
// Set in every device-list entry: the drive answered as an enclosure.
inline constexpr std::uint32_t kEntryEnclosureBit = 0x40;

// A list of device entries: bits 0-3 the physical drive number, bit 6 set.
struct DeviceList {
    std::array<std::uint32_t, kMaxEnclosures> entries{};
    std::size_t count = 0;

    std::span<const std::uint32_t> in_use() const { return {entries.data(), count}; }
};

// Which enclosures are listed and which one the commands address. Shared between the
// discovery worker and the user-interface thread: each flag is written by one side at a time.
class DeviceSelection final : public device::CommandTarget {
  public:
    std::optional<device::DiskSelector> CommandTargetDrive() const override {
        device::TargetState state;
        state.upgrade_addresses_target = upgrade_addresses_target.load();
        state.upgrade_target = upgrade_target.load();
        state.probing = probing.load();
        state.drive_being_probed = drive_being_probed.load();
        state.current_device = current_device.load();
        state.device_list = published.in_use();
        return device::SelectCommandTarget(state);
    }

    DeviceList published;                           // the list the rest of the console reads
    std::atomic<std::uint32_t> selected_device{0};  // the one shown
    std::atomic<std::uint32_t> current_device{0};   // the one commands address
    std::atomic<bool> probing{false};  // discovery's commands address the drive being probed
    std::atomic<std::uint32_t> drive_being_probed{0};
    std::atomic<bool> upgrade_addresses_target{false};
    std::atomic<std::uint32_t> upgrade_target{device::kNoUpgradeTarget};
};

}  // namespace raid::model
