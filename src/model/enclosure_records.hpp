#pragma once

#include <array>
#include <cstddef>

#include "device/storage_inventory.hpp"
#include "model/device_runtime.hpp"
#include "model/device_selection.hpp"
#include "model/status_layout.hpp"

namespace raid::model {

// One slot per physical drive number, one position per enclosure in the device list.
inline constexpr std::size_t kSlots = device::kMaxPhysicalDrives;
inline constexpr std::size_t kPositions = model::kMaxEnclosures;

// The records the console keeps for the whole run: status and information by slot (physical
// drive number), run-time state by device-list position.
struct EnclosureRecords {
    std::array<StatusSector, kSlots> status{};
    std::array<InfoRecord, kSlots> information{};
    std::array<DeviceRuntime, kPositions> runtime{};
};

}  // namespace raid::model
