#pragma once

#include <memory>
#include <string>

#include "console/disk_system.hpp"
#include "platform/clock.hpp"

namespace raid::console {

// The disks of a recorded run, answered from its trace file (written with --trace) and from
// nothing else: no disk of this machine is ever opened. The replay moves `clock` on as the
// trace's times go; it must outlive the disks. Nullptr and a message naming the file and,
// for a malformed trace, the line, when the trace cannot be used.
std::unique_ptr<DiskSystem> OpenReplayDiskSystem(const std::string& trace_file,
                                                 platform::VirtualClock& clock, std::string& error);

}  // namespace raid::console
