#include "cli/disk_source.hpp"

#include <fmt/format.h>

#include "platform/linux/sg_disk_backend.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"

namespace raid::cli {

namespace {

class SimulatedSource final : public DiskSource {
  public:
    SimulatedSource(const sim::Scenario& scenario, const platform::Clock& clock, std::string name)
        : disks_(scenario, clock), name_(std::move(name)) {
        // A single-disk command addresses the first enclosure, else the first disk.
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
    device::DiskSelector drive() const override { return drive_; }
    std::string description() const override {
        return fmt::format("simulated {} ({})", device::DescribeSelector(drive_), name_);
    }

  private:
    sim::SimulatedDisks disks_;
    std::string name_;
    device::DiskSelector drive_{};
};

class RealSource final : public DiskSource {
  public:
    explicit RealSource(std::string path) : backend_({path}), path_(std::move(path)) {}
    device::DiskBackend& backend() override { return backend_; }
    device::DiskSelector drive() const override { return device::PhysicalDrive(0); }
    std::string description() const override { return path_; }

  private:
    platform::linux_os::SgDiskBackend backend_;
    std::string path_;
};

}  // namespace

namespace {

std::unique_ptr<DiskSource> OpenDisks(const DiskSourceOptions& options,
                                      const platform::Clock& clock, std::string& error) {
    if (options.simulated) {
        if (options.scenario_file.empty()) {
            return std::make_unique<SimulatedSource>(sim::DefaultScenario(), clock,
                                                     "built-in scenario");
        }
        try {
            return std::make_unique<SimulatedSource>(sim::LoadScenarioFile(options.scenario_file),
                                                     clock, options.scenario_file);
        } catch (const sim::ScenarioError& e) {
            error = e.what();
            return nullptr;
        }
    }
    if (!options.device_path.empty()) {
        return std::make_unique<RealSource>(options.device_path);
    }
    error = "no disk given: use --sim [FILE] or --device PATH";
    return nullptr;
}

}  // namespace

std::unique_ptr<DiskSource> DiskSource::Open(const DiskSourceOptions& options,
                                             const platform::Clock& clock, std::string& error) {
    auto source = OpenDisks(options, clock, error);
    if (source && !options.trace_file.empty()) {
        source->trace_ = device::RequestTrace::OpenFile(options.trace_file, error);
        if (!source->trace_) {
            return nullptr;
        }
    }
    return source;
}

}  // namespace raid::cli
