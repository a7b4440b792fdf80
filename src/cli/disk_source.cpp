/*
 * Builds the disk system a raidctl command runs on. A replay trace takes precedence and brings its
 * own virtual clock; otherwise a simulated enclosure or one device path is opened on the caller's
 * clock. A requested request trace is opened only after the disks, because it first records their
 * description and drive. Any failure returns nullptr with `error` left as the failing step set it.
 */
#include "cli/disk_source.hpp"

#include "console/replay_disk_system.hpp"

namespace raid::cli {

std::unique_ptr<DiskSource> DiskSource::Open(const DiskSourceOptions& options,
                                             platform::Clock& clock, std::string& error) {
    const bool replay = !options.replay_file.empty();
    // At least one source must be named; with none, nothing is opened.
    if (!options.simulated && options.device_path.empty() && !replay) {
        error = "no disk given: use --sim [FILE], --device PATH or --replay TRACE";
        return nullptr;
    }
    std::unique_ptr<DiskSource> source(new DiskSource());
    source->clock_ = &clock;
    // A replay file wins over --sim and --device when several are given.
    if (replay) {
        source->replay_clock_ = std::make_unique<platform::VirtualClock>();
        // replay_clock_ owns this clock, so clock_ stays valid as long as the source does.
        source->clock_ = source->replay_clock_.get();
        source->disks_ =
            console::OpenReplayDiskSystem(options.replay_file, *source->replay_clock_, error);
    } else {
        console::DiskSystemOptions disks;
        disks.simulated = options.simulated;
        if (!options.scenario_file.empty()) {
            disks.scenario_files.push_back(options.scenario_file);
        }
        // --sim drops any --device path, so a simulated run never opens a real disk.
        disks.device_path = options.simulated ? std::string() : options.device_path;
        source->disks_ = console::OpenDiskSystem(disks, clock, error);
    }
    if (!source->disks_) {
        return nullptr;
    }
    if (!options.trace_file.empty()) {
        source->trace_ = device::RequestTrace::OpenFile(options.trace_file, error);
        if (!source->trace_) {
            return nullptr;
        }
        source->trace_->RecordSource(source->description(), source->drive());
    }
    return source;
}

}  // namespace raid::cli
