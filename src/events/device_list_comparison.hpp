#pragma once

#include <span>

#include "events/notifier.hpp"
#include "model/change_lines.hpp"
#include "model/device_selection.hpp"
#include "model/status_layout.hpp"

namespace raid::events {

// What a discovery pass is compared against: the published list with its information records,
// and the new list with the records of the pass.
struct DeviceListPair {
    const model::DeviceList& published;
    std::span<const model::InfoRecord> published_infos;  // by slot
    const model::DeviceList& found;
    std::span<const model::InfoRecord> found_infos;  // by slot
};

// Two entries name the same enclosure when they are on the same drive and their controllers
// report the same firmware and model. Live readings (fan, temperature, schedule) do not count:
// they change between two discoveries of the same enclosure.
bool SameEnclosure(std::uint32_t old_entry, const model::InfoRecord& old_info,
                   std::uint32_t new_entry, const model::InfoRecord& new_info);

// Queues "New Device was found." and "Device was removed." lines for the differences between
// the two lists, asks for a "Device Removed" notification per removed enclosure, and sets
// `devices_appeared` when enclosures were found while none were published.
void CompareDeviceLists(const DeviceListPair& lists, model::ChangeLines& lines,
                        events::Notifier& notifier, bool& devices_appeared);

}  // namespace raid::events
