/*
 * Out-of-line parts of TracedDiskSystem: the source is recorded once at construction, a device
 * change only when a take reports one, and an open by path with its result before that result is
 * returned.
 */
#include "console/traced_disk_system.hpp"

namespace raid::console {

TracedDiskSystem::TracedDiskSystem(DiskSystem& inner, device::RequestTrace& trace,
                                   const platform::Clock& clock)
    : inner_(inner), trace_(trace), clock_(clock), inventory_(inner.inventory(), trace) {
    trace_.RecordSource(inner_.description(), inner_.first_drive());
}

// The inner source is wrapped on the first call only, so later calls return the same
// TracedChanges.
device::DeviceChangeSource& TracedDiskSystem::changes() {
    if (!changes_) {
        changes_ = std::make_unique<TracedChanges>(inner_.changes(), trace_, clock_);
    }
    return *changes_;
}

bool TracedDiskSystem::TracedChanges::TakeChanges() {
    const bool changed = inner_.TakeChanges();
    if (changed) {
        trace_.RecordDeviceChange(clock_.NowMs());
    }
    return changed;
}

device::OpenResult TracedDiskSystem::TryOpen(const std::string& path) {
    device::OpenResult open = inner_.TryOpen(path);
    trace_.RecordTryOpen(path, open);
    return open;
}

}  // namespace raid::console
