#pragma once

#include <span>
#include <string>
#include <vector>

#include "discovery/discovery.hpp"

namespace raid::discovery {

// How the user knows the drive: its device path, else "physical drive N".
std::string DiskName(const DiskOutcome& outcome);

// What discovery made of one drive, without its name: "an enclosure", "not probed: ...",
// "cannot be opened: Permission denied: run as root or add the user to group disk", ...
std::string DescribeOutcome(const DiskOutcome& outcome);

// Why discovery found no enclosure: one line per drive, "<name>: <what happened>", the drives
// that were tried before those skipped for their bus; or one line saying that the system lists
// no drive at all.
std::vector<std::string> WhyNothingFound(std::span<const DiskOutcome> disks);

}  // namespace raid::discovery
