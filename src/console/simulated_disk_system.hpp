#pragma once

#include <memory>
#include <string>

#include "console/disk_system.hpp"
#include "platform/clock.hpp"
#include "sim/scenario.hpp"

namespace raid::console {

// The simulated enclosure of `scenario`, named `name` ("built-in scenario", a file name) in
// its description; its timeline runs `speed` times faster than `clock`.
std::unique_ptr<DiskSystem> MakeSimulatedDiskSystem(const sim::Scenario& scenario, std::string name,
                                                    platform::Clock& clock, std::uint32_t speed);

}  // namespace raid::console
