/*
 * Builds a DiskSystem over a simulated scenario. A scaled clock drives the simulated disks, the
 * inventory lists those disks, and the change source is made only when first asked for. The first
 * drive reported is the first scenario disk marked as in an enclosure, else the first disk, else a
 * default selector. Opening by path only checks that the name matches a simulated disk and that
 * the open succeeds.
 */
#include "console/simulated_disk_system.hpp"

#include <fmt/format.h>

#include "model/device_selection.hpp"
#include "sim/simulated_device_changes.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"

namespace raid::console {

namespace {

class SimulatedDiskSystem final : public DiskSystem {
  public:
    // The class declares timeline_ before disks_ and disks_ before inventory_, so each member is
    // built before the one that takes it; reordering those fields would hand a member an unbuilt
    // object.
    SimulatedDiskSystem(const sim::Scenario& scenario, std::string name, platform::Clock& clock,
                        std::uint32_t speed)
        : timeline_(clock, speed),
          speed_(speed),
          disks_(scenario, timeline_),
          inventory_(disks_),
          name_(std::move(name)) {
        // Example: disks numbered 2 (no enclosure) and 5 (enclosure) give drive 5; with no
        // enclosure flag at all they give drive 2; an empty scenario leaves drive_ as default.
        for (const auto& disk : scenario.disks) {
            if (disk.enclosure) {
                drive_ = device::PhysicalDrive(disk.number);
                return;
            }
        }
        if (!scenario.disks.empty()) {
            drive_ = device::PhysicalDrive(scenario.disks.front().number);
        }
    }

    device::DiskBackend& backend() override { return disks_; }
    device::StorageInventory& inventory() override { return inventory_; }
    device::DeviceChangeSource& changes() override {
        // Made once, with the speed kept at construction, so every later call returns the same
        // source.
        if (!changes_) {
            changes_ = std::make_unique<sim::SimulatedDeviceChanges>(disks_, speed_);
        }
        return *changes_;
    }

    // The simulated disks are named as the inventory lists them: "sim:N".
    device::OpenResult TryOpen(const std::string& path) override {
        // Each drive number from 0 up to kMaxPhysicalDrives is tried: the prefix followed by 3
        // matches drive 3.
        for (std::uint8_t drive = 0; drive < device::kMaxPhysicalDrives; ++drive) {
            if (path == fmt::format("{}{}", sim::SimulatedInventory::kPathPrefix, drive)) {
                device::OpenResult open = disks_.Open(device::PhysicalDrive(drive));
                // The handle is closed at once, so callers can use only the result's success,
                // message and error code, not the handle.
                if (open.ok()) {
                    disks_.Close(open.handle);
                }
                return open;
            }
        }
        return {
            device::kInvalidDisk,
            fmt::format("cannot open {}: no such simulated disk (they are named {}0 to {}9)", path,
                        sim::SimulatedInventory::kPathPrefix, sim::SimulatedInventory::kPathPrefix),
            std::make_error_code(std::errc::no_such_file_or_directory)};
    }

    device::DiskSelector first_drive() const override { return drive_; }
    std::string description() const override {
        return fmt::format("simulated {} ({})", device::DescribeSelector(drive_), name_);
    }

  private:
    platform::ScaledClock timeline_;
    std::uint32_t speed_;
    sim::SimulatedDisks disks_;
    sim::SimulatedInventory inventory_;
    std::unique_ptr<sim::SimulatedDeviceChanges> changes_;
    std::string name_;
    device::DiskSelector drive_{};
};

}  // namespace

std::unique_ptr<DiskSystem> MakeSimulatedDiskSystem(const sim::Scenario& scenario, std::string name,
                                                    platform::Clock& clock, std::uint32_t speed) {
    return std::make_unique<SimulatedDiskSystem>(scenario, std::move(name), clock, speed);
}

}  // namespace raid::console
