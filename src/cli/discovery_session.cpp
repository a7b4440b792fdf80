/*
 * Builds one discovery over all disks. Open picks the disk source and the clock, and wraps the
 * disks in a tracing layer when a trace file is asked for. Wire then builds the transport, command
 * channel, flash access and discovery. Discover runs the discovery steps in order and publishes
 * the result.
 */
#include "cli/discovery_session.hpp"

#include "console/replay_disk_system.hpp"
#include "console/traced_disk_system.hpp"

namespace raid::cli {

std::unique_ptr<DiscoverySession> DiscoverySession::Open(const SessionOptions& options,
                                                         std::string& error) {
    std::unique_ptr<DiscoverySession> session(new DiscoverySession());
    // A replay always uses a virtual clock; the simulated and scenario options are not read on
    // this path.
    if (!options.replay_file.empty()) {
        auto clock = std::make_unique<platform::VirtualClock>();
        session->disks_ = console::OpenReplayDiskSystem(options.replay_file, *clock, error);
        session->clock_ = std::move(clock);
    } else {
        // Only a simulated run with no_wait gets virtual time; real disks always get the system
        // clock.
        if (options.simulated && options.no_wait) {
            session->clock_ = std::make_unique<platform::VirtualClock>();
        } else {
            session->clock_ = std::make_unique<platform::SystemClock>();
        }
        console::DiskSystemOptions disks;
        disks.simulated = options.simulated;
        disks.scenario_files = options.scenario_files;
        session->disks_ = console::OpenDiskSystem(disks, *session->clock_, error);
    }
    if (!session->disks_) {
        return nullptr;
    }
    // Wire builds on active_disks_. With a trace it points to the traced wrapper, so every request
    // passes through it; otherwise it points to the disks themselves.
    session->active_disks_ = session->disks_.get();
    if (!options.trace_file.empty()) {
        session->trace_ = device::RequestTrace::OpenFile(options.trace_file, error);
        if (!session->trace_) {
            return nullptr;
        }
        session->traced_disks_ = std::make_unique<console::TracedDiskSystem>(
            *session->disks_, *session->trace_, *session->clock_);
        session->active_disks_ = session->traced_disks_.get();
    }
    session->Wire(options.probe_all);
    if (session->trace_) {
        // This call comes after Wire, because transport_ only exists once Wire has run.
        session->transport_->set_trace(session->trace_.get());
    }
    return session;
}

DiscoverySession::~DiscoverySession() = default;

void DiscoverySession::Wire(bool probe_all) {
    platform::Clock& clock = *clock_;
    // The order of construction matters: each object takes references to the ones built before it.
    transport_ = std::make_unique<device::DiskTransport>(active_disks_->backend(), clock);
    channel_ = std::make_unique<device::CommandChannel>(*transport_, clock, pump_, selection_);
    flash_ = std::make_unique<firmware::FlashAccess>(*transport_, *channel_, pump_, messages_,
                                                     flash_progress_);
    discovery_ = std::make_unique<discovery::Discovery>(
        discovery::Discovery::Services{*transport_, *channel_, *flash_, active_disks_->inventory(),
                                       clock, pump_, messages_},
        selection_, records_, closing_);
    discovery_->set_probe_all(probe_all);
}
std::size_t DiscoverySession::Discover() {
    // The selection is marked as probing from the first enumeration until discovery has been
    // published.
    selection_.probing = true;
    discovery_->EnumerateDriveLetters();
    discovery_->CountPhysicalDrives();
    const std::size_t found = discovery_->RunDiscovery();
    discovery_->Publish();
    selection_.probing = false;
    return found;
}

}  // namespace raid::cli
