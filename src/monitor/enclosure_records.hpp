#pragma once

#include <array>
#include <cstddef>

#include "monitor/device_runtime.hpp"
#include "monitor/status_layout.hpp"

namespace raid::monitor {

inline constexpr std::size_t kSlots = 10;     // one per physical drive number
inline constexpr std::size_t kPositions = 4;  // enclosures in the device list

// The records the console keeps for the whole run: status and information by slot (physical
// drive number), run-time state by device-list position.
struct EnclosureRecords {
    std::array<StatusSector, kSlots> status{};
    std::array<InfoRecord, kSlots> information{};
    std::array<DeviceRuntime, kPositions> runtime{};
};

}  // namespace raid::monitor
