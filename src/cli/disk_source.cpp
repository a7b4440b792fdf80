#include "cli/disk_source.hpp"

namespace raid::cli {

std::unique_ptr<DiskSource> DiskSource::Open(const DiskSourceOptions& options,
                                             platform::Clock& clock, std::string& error) {
    if (!options.simulated && options.device_path.empty()) {
        error = "no disk given: use --sim [FILE] or --device PATH";
        return nullptr;
    }
    console::DiskSystemOptions disks;
    disks.simulated = options.simulated;
    if (!options.scenario_file.empty()) {
        disks.scenario_files.push_back(options.scenario_file);
    }
    disks.device_path = options.simulated ? std::string() : options.device_path;
    auto system = console::OpenDiskSystem(disks, clock, error);
    if (!system) {
        return nullptr;
    }
    std::unique_ptr<DiskSource> source(new DiskSource(std::move(system)));
    if (!options.trace_file.empty()) {
        source->trace_ = device::RequestTrace::OpenFile(options.trace_file, error);
        if (!source->trace_) {
            return nullptr;
        }
    }
    return source;
}

}  // namespace raid::cli
