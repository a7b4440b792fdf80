/*
 * Builds the DiskSystem a command works on: the simulated enclosure from scenario files, or this
 * system's disks. On Windows the disks go through the pass-through backend and are found by drive
 * number in the inventory, and the change source never reports anything. On Linux they go through
 * SG_IO, either every disk the sysfs inventory lists or one disk by its path, with the inventory
 * and the change source made only when first asked for. OpenDiskSystem turns a scenario fault into
 * a message and nullptr.
 */
#include "console/disk_system.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "console/simulated_disk_system.hpp"
#include "model/device_selection.hpp"
#include "sim/combined_scenario.hpp"
#include "sim/scenario.hpp"

#ifdef _WIN32
#include "os/windows/pass_through_disk_backend.hpp"
#include "os/windows/windows_storage_inventory.hpp"
#else
#include "os/linux/sg_disk_backend.hpp"
#include "os/linux/sysfs_storage_inventory.hpp"
#include "os/linux/udev_device_changes.hpp"
#endif

namespace raid::console {

namespace {

// What scenario files are called in a description.
std::string ScenarioName(const std::vector<std::string>& files) {
    // For example {"a.json", "b.json"} gives "a.json, b.json"; no files means the default scenario
    // that OpenDiskSystem loads in that case.
    return files.empty() ? "built-in scenario" : fmt::format("{}", fmt::join(files, ", "));
}

#ifdef _WIN32

// Device changes arrive as the window's device-change message on Windows, not from a source.
class NoDeviceChanges final : public device::DeviceChangeSource {
  public:
    // Always false: this source never reports a change.
    bool TakeChanges() override { return false; }
};

// This system's disks through the Windows pass-through interface.
class SystemDisks final : public DiskSystem {
  public:
    device::DiskBackend& backend() override { return backend_; }
    device::StorageInventory& inventory() override { return inventory_; }
    device::DeviceChangeSource& changes() override { return changes_; }
    // The disks are opened by drive number: the path is looked up in the inventory.
    device::OpenResult TryOpen(const std::string& path) override {
        // Asks the inventory for each drive number from 0 up to kMaxPhysicalDrives - 1 and opens
        // the first drive whose path equals `path`; if no drive matches, the loop ends in the
        // no-such-disk result below.
        for (std::uint8_t drive = 0; drive < device::kMaxPhysicalDrives; ++drive) {
            const auto disk = inventory_.PhysicalDisk(drive);
            if (disk && disk->path == path) {
                device::OpenResult open = backend_.Open(device::PhysicalDrive(drive));
                // Only the outcome matters, so the disk is closed again at once; the handle in the
                // returned result no longer refers to an open disk.
                if (open.ok()) {
                    backend_.Close(open.handle);
                }
                return open;
            }
        }
        return {device::kInvalidDisk, fmt::format("cannot open {}: no such disk", path),
                std::make_error_code(std::errc::no_such_file_or_directory)};
    }
    device::DiskSelector first_drive() const override { return device::PhysicalDrive(0); }
    std::string description() const override { return "this system's disks"; }

  private:
    os::windows::WindowsStorageInventory inventory_;
    os::windows::PassThroughDiskBackend backend_;
    NoDeviceChanges changes_;
};

// A single disk by its path is refused here, so on Windows a command always sees every disk; the
// clock goes unused because no change source watches.
std::unique_ptr<DiskSystem> OpenSystemDisks(const DiskSystemOptions& options, platform::Clock&,
                                            std::string& error) {
    if (!options.device_path.empty()) {
        error = fmt::format("cannot use {}: a single disk by its path is not supported on Windows",
                            options.device_path);
        return nullptr;
    }
    return std::make_unique<SystemDisks>();
}

#else

// This system's disks through SG_IO: every disk the inventory lists, or the one asked for.
class SystemDisks final : public DiskSystem {
  public:
    // All disks: inventory_ is declared before backend_, so it is built first and the backend can
    // be made from it.
    explicit SystemDisks(platform::Clock& clock)
        : inventory_(std::make_unique<os::linux_os::SysfsStorageInventory>()),
          backend_(*inventory_),
          clock_(clock) {}
    // One disk: the backend covers only this path, and no inventory is read until inventory() is
    // first called.
    SystemDisks(platform::Clock& clock, std::string path)
        : backend_({path}), clock_(clock), path_(std::move(path)) {}

    device::DiskBackend& backend() override { return backend_; }
    // Read at the first call when one disk was asked for: its commands never list the disks.
    device::StorageInventory& inventory() override {
        if (!inventory_) {
            inventory_ = std::make_unique<os::linux_os::SysfsStorageInventory>();
        }
        return *inventory_;
    }
    device::DeviceChangeSource& changes() override {
        // Built on first use and driven by clock_, so a command that never asks for changes never
        // starts watching.
        if (!changes_) {
            changes_ = os::linux_os::MakeDeviceChangeSource(clock_);
        }
        return *changes_;
    }
    device::OpenResult TryOpen(const std::string& path) override {
        // Opens through the static OpenPath, not through the backend, so a disk outside the
        // backend's list can still be tried; it is closed again on success.
        device::OpenResult open = os::linux_os::SgDiskBackend::OpenPath(path);
        if (open.ok()) {
            backend_.Close(open.handle);
        }
        return open;
    }
    device::DiskSelector first_drive() const override { return device::PhysicalDrive(0); }
    std::string description() const override {
        return path_.empty() ? "this system's disks" : path_;
    }

  private:
    std::unique_ptr<os::linux_os::SysfsStorageInventory> inventory_;
    os::linux_os::SgDiskBackend backend_;
    platform::Clock& clock_;
    std::string path_;
    std::unique_ptr<device::DeviceChangeSource> changes_;
};

// This path never fails, so the error text stays untouched.
std::unique_ptr<DiskSystem> OpenSystemDisks(const DiskSystemOptions& options,
                                            platform::Clock& clock, std::string&) {
    if (!options.device_path.empty()) {
        return std::make_unique<SystemDisks>(clock, options.device_path);
    }
    return std::make_unique<SystemDisks>(clock);
}

#endif

}  // namespace

std::unique_ptr<DiskSystem> OpenDiskSystem(const DiskSystemOptions& options, platform::Clock& clock,
                                           std::string& error) {
    if (!options.simulated) {
        return OpenSystemDisks(options, clock, error);
    }
    try {
        // No files loads the built-in scenario; otherwise every file is read and merged into a
        // single scenario.
        const sim::Scenario scenario = options.scenario_files.empty()
                                           ? sim::DefaultScenario()
                                           : sim::CombineScenarioFiles(options.scenario_files);
        return MakeSimulatedDiskSystem(scenario, ScenarioName(options.scenario_files), clock,
                                       options.speed);
    } catch (const sim::ScenarioError& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace raid::console
