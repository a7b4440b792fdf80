#pragma once

#include "device/storage_inventory.hpp"
#include "events/alert.hpp"
#include "monitor/engine_commands.hpp"
#include "platform/wall_clock.hpp"

namespace raid::console {

// Describes an alert the moment it is raised, from the engine's device list, records and SMART
// verdicts as they are then: the enclosure's disk and model, its verdict and what to do, the
// notification mail's description lines and the desktop notification's text. An enclosure that
// was removed is judged gone.
void DescribeAlert(events::Alert& alert, const monitor::EngineState& engine,
                   device::StorageInventory& inventory, const platform::WallClock& clock);

}  // namespace raid::console
