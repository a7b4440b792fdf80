#include "cli/discovery_session.hpp"

#include <fmt/format.h>

#include "platform/linux/sg_disk_backend.hpp"
#include "platform/linux/sysfs_storage_inventory.hpp"
#include "sim/combined_scenario.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"

namespace raid::cli {

namespace {

class SimulatedSession final : public DiscoverySession {
  public:
    SimulatedSession(const sim::Scenario& scenario, const SessionOptions& options)
        : clock_(options.no_wait ? std::unique_ptr<platform::Clock>(new platform::VirtualClock)
                                 : std::unique_ptr<platform::Clock>(new platform::SystemClock)),
          disks_(scenario, *clock_),
          inventory_(disks_) {
        Wire(disks_, inventory_, *clock_, options.probe_all);
    }

    // The simulated disks are named as the inventory lists them: "sim:N".
    device::OpenResult TryOpen(const std::string& path) override {
        for (std::uint8_t drive = 0; drive < device::kMaxPhysicalDrives; ++drive) {
            if (path == fmt::format("{}{}", sim::SimulatedInventory::kPathPrefix, drive)) {
                device::OpenResult open = disks_.Open(device::PhysicalDrive(drive));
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

  private:
    std::unique_ptr<platform::Clock> clock_;
    sim::SimulatedDisks disks_;
    sim::SimulatedInventory inventory_;
};

class SystemSession final : public DiscoverySession {
  public:
    explicit SystemSession(const SessionOptions& options) : backend_(inventory_) {
        Wire(backend_, inventory_, clock_, options.probe_all);
    }

    device::OpenResult TryOpen(const std::string& path) override {
        device::OpenResult open = platform::linux_os::SgDiskBackend::OpenPath(path);
        if (open.ok()) {
            backend_.Close(open.handle);
        }
        return open;
    }

  private:
    platform::SystemClock clock_;
    platform::linux_os::SysfsStorageInventory inventory_;
    platform::linux_os::SgDiskBackend backend_;
};

}  // namespace

std::unique_ptr<DiscoverySession> DiscoverySession::Open(const SessionOptions& options,
                                                         std::string& error) {
    std::unique_ptr<DiscoverySession> session;
    if (options.simulated) {
        try {
            session = std::make_unique<SimulatedSession>(
                options.scenario_files.empty() ? sim::DefaultScenario()
                                               : sim::CombineScenarioFiles(options.scenario_files),
                options);
        } catch (const sim::ScenarioError& e) {
            error = e.what();
            return nullptr;
        }
    } else {
        session = std::make_unique<SystemSession>(options);
    }
    if (!options.trace_file.empty()) {
        session->trace_ = device::RequestTrace::OpenFile(options.trace_file, error);
        if (!session->trace_) {
            return nullptr;
        }
        session->transport_->set_trace(session->trace_.get());
    }
    return session;
}

void DiscoverySession::Wire(device::DiskBackend& backend, device::StorageInventory& inventory,
                            platform::Clock& clock, bool probe_all) {
    inventory_ = &inventory;
    transport_ = std::make_unique<device::DiskTransport>(backend, clock);
    channel_ = std::make_unique<device::CommandChannel>(*transport_, clock, pump_, selection_);
    flash_ = std::make_unique<firmware::FlashAccess>(*transport_, *channel_, pump_, messages_,
                                                     flash_progress_);
    discovery_ = std::make_unique<device::Discovery>(
        device::Discovery::Services{*transport_, *channel_, *flash_, inventory, clock, pump_,
                                    messages_},
        selection_, records_, closing_);
    discovery_->set_probe_all(probe_all);
}

std::size_t DiscoverySession::Discover() {
    selection_.probing = true;
    discovery_->EnumerateDriveLetters();
    discovery_->CountPhysicalDrives();
    const std::size_t found = discovery_->RunDiscovery();
    discovery_->Publish();
    selection_.probing = false;
    return found;
}

}  // namespace raid::cli
