#include "console/replay_disk_system.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "device/replay_disks.hpp"
#include "device/trace_reader.hpp"

namespace raid::console {

namespace {

// A run looks for device changes every half second at most (the monitor's watch), so a change
// is told at the first look within that time of when the recording took it.
constexpr std::uint64_t kChangeLeadMs = 500;

// The device changes of the recording, each told when the run has come to it.
class ReplayedChanges final : public device::DeviceChangeSource {
  public:
    explicit ReplayedChanges(device::ReplayDisks& disks) : disks_(disks) {}
    bool TakeChanges() override { return disks_.TakeChange(kChangeLeadMs); }

  private:
    device::ReplayDisks& disks_;
};

class ReplayDiskSystem final : public DiskSystem {
  public:
    ReplayDiskSystem(device::Trace trace, std::string file, platform::VirtualClock& clock)
        : disks_(std::move(trace), file, clock), file_(std::move(file)), changes_(disks_) {}

    device::DiskBackend& backend() override { return disks_; }
    device::StorageInventory& inventory() override { return disks_; }
    device::DeviceChangeSource& changes() override { return changes_; }
    // A disk opened by its path outside the console's door: as the recorded run saw it.
    device::OpenResult TryOpen(const std::string& path) override {
        const auto& tried = disks_.facts().tried_paths;
        const auto it = tried.find(path);
        if (it == tried.end()) {
            return {device::kInvalidDisk,
                    fmt::format("cannot open {}: the trace {} does not hold it", path, file_),
                    std::make_error_code(std::errc::no_such_file_or_directory)};
        }
        // The disk is not kept open: the handle only tells success.
        return {it->second.ok ? device::DiskHandle{0} : device::kInvalidDisk, it->second.error,
                it->second.cause};
    }
    device::DiskSelector first_drive() const override {
        return disks_.facts().drive.value_or(device::PhysicalDrive(0));
    }
    // The recorded run's name for its disk, so the replay says what the run said.
    std::string description() const override {
        return disks_.facts().description.value_or("replay of " + file_);
    }

    void EndRun() override { disks_.EndRun(); }
    std::optional<std::uint64_t> NextTraceStepMs() const override { return disks_.next_step_ms(); }

  private:
    device::ReplayDisks disks_;
    std::string file_;
    ReplayedChanges changes_;
};

}  // namespace

std::unique_ptr<DiskSystem> OpenReplayDiskSystem(const std::string& trace_file,
                                                 platform::VirtualClock& clock,
                                                 std::string& error) {
    std::error_code ignored;
    if (std::filesystem::is_directory(trace_file, ignored)) {
        error = fmt::format("cannot read the trace file {}: it is a directory", trace_file);
        return nullptr;
    }
    std::ifstream in(trace_file, std::ios::binary);
    if (!in) {
        error = fmt::format("cannot read the trace file {}: {}", trace_file, std::strerror(errno));
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = fmt::format("cannot read the trace file {}: {}", trace_file, std::strerror(errno));
        return nullptr;
    }
    device::TraceReading reading = device::ParseTrace(text.str(), trace_file);
    if (!reading.trace) {
        error = reading.error;
        return nullptr;
    }
    return std::make_unique<ReplayDiskSystem>(std::move(*reading.trace), trace_file, clock);
}

}  // namespace raid::console
