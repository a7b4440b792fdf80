#pragma once

#include <string>

#include "cli/discovery_session.hpp"
#include "monitor/status_layout.hpp"

namespace raid::cli {

struct StatusOptions {
    SessionOptions session;
    std::string device;  // a drive number or a device path; empty: every enclosure
    bool json = false;
};

// Prints every enclosure found (or one): mode, capacity, firmware, fan and temperature, rebuild
// and both drives. The exit status carries the array's state as bits.
int RunStatus(const StatusOptions& options);

// The exit status bits of one enclosure's state: 8 a drive failed, 16 a drive absent or only
// inserted, 32 a rebuild runs.
int ArrayStateBits(const monitor::StatusSector& record);

// Prints the disks probed and the enclosures found.
int RunScan(const StatusOptions& options);

}  // namespace raid::cli
