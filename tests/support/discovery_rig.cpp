/*
 * Wires transport, command channel, flash access and discovery over simulated disks and one
 * virtual clock, records every disk request so the destructor can audit them, and runs the
 * console's first discovery in a fixed order.
 */
#include "support/discovery_rig.hpp"

#include "support/sim_rig.hpp"

namespace raid::testing {

DiscoveryRig::DiscoveryRig(const sim::Scenario& scenario)
    : disks(scenario, clock),
      inventory(disks),
      transport(disks, clock),
      channel(transport, clock, pump, selection),
      flash(transport, channel, pump, messages, flash_progress),
      discovery({transport, channel, flash, inventory, clock, pump, messages}, selection, records,
                closing) {
    disks.set_recording(true);  // the tests look at which disks were read
}

DiscoveryRig::~DiscoveryRig() {
    AuditRequests(disks);
}

std::size_t DiscoveryRig::DiscoverAndPublish() {
    // The probing flag stays set through the counts, the probe and the publish.
    selection.probing = true;
    discovery.EnumerateDriveLetters();
    discovery.CountPhysicalDrives();
    const std::size_t found = discovery.RunDiscovery();
    discovery.Publish();
    selection.probing = false;
    return found;
}

}  // namespace raid::testing
