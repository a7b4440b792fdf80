#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/disk_backend.hpp"
#include "device/storage_inventory.hpp"
#include "platform/clock.hpp"

namespace raid::console {

// Which disks the console works on: the simulated enclosure or this system's disks.
struct DiskSystemOptions {
    bool simulated = false;
    // Simulated: none is the built-in scenario, one file is taken as it is, several put the
    // enclosure of each on the next drive number.
    std::vector<std::string> scenario_files;
    // Simulated: the scenario's timeline runs this many times faster than the clock.
    std::uint32_t speed = 1;
    // This system: only the disk at this path, as physical drive 0; empty: every disk.
    std::string device_path;
};

// The disks, the inventory that lists them and the source of device-change notices, of one
// kind, chosen once in OpenDiskSystem.
class DiskSystem {
  public:
    virtual ~DiskSystem() = default;

    virtual device::DiskBackend& backend() = 0;
    virtual device::StorageInventory& inventory() = 0;
    // Made at the first call: commands that never watch for changes never start watching.
    virtual device::DeviceChangeSource& changes() = 0;
    // Opens the disk at `path`, as the inventory names it, and closes it again: what a disk
    // that discovery did not list says when it is opened.
    virtual device::OpenResult TryOpen(const std::string& path) = 0;
    // The disk a single-disk command addresses: the first enclosure, else the first disk.
    virtual device::DiskSelector first_drive() const = 0;
    // "/dev/sdb" or "simulated physical drive 1 (examples/degraded.json)".
    virtual std::string description() const = 0;
    // The command is done with the disks. A replay checks that the run used its whole trace
    // and throws device::ReplayMismatch otherwise; other disks have nothing to do.
    virtual void EndRun() {}
    // A replay: when the next step of its trace was recorded; nothing once the run has used
    // every step (what comes next was not recorded), and always nothing for other disks.
    virtual std::optional<std::uint64_t> NextTraceStepMs() const { return std::nullopt; }
};

// Nullptr and a message naming the scenario file and its fault when the disks cannot be used.
// The simulated timeline and the watching for device changes run on `clock`, which must
// outlive the disks.
std::unique_ptr<DiskSystem> OpenDiskSystem(const DiskSystemOptions& options, platform::Clock& clock,
                                           std::string& error);

}  // namespace raid::console
