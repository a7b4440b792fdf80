#pragma once

#include <string>
#include <vector>

#include "sim/scenario.hpp"

namespace raid::sim {

// The scenario of the files given: one file as it is; several files, the first enclosure of
// each on the next drive number after drive 0 (a plain system disk), with its timeline.
// Throws ScenarioError naming the file at fault.
Scenario CombineScenarioFiles(const std::vector<std::string>& files);

}  // namespace raid::sim
