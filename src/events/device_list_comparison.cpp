/*
 * Finds the enclosures a discovery pass added to the published device list or dropped from it.
 * SameEnclosure takes identity from the list entry and from the firmware and model bytes of each
 * information record. CompareDeviceLists walks both lists in order, like a merge. It queues a
 * numbered change line for each difference, and for each enclosure gone it raises a removal alert
 * through the notifier.
 */
#include "events/device_list_comparison.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace raid::events {

namespace {

// The identity fields of an information record: firmware text and model text, side by side.
constexpr std::size_t kIdentityOffset = model::info::kFirmware;
// One std::equal covers both fields, which the assert below keeps side by side.
constexpr std::size_t kIdentitySize = model::info::kFirmwareSize + model::info::kModelSize;
static_assert(model::info::kModel == model::info::kFirmware + model::info::kFirmwareSize);

std::string NewDeviceLine(std::size_t position) {
    return fmt::format("D{} New Device was found.", position + 1);
}
std::string RemovedLine(std::size_t position) {
    return fmt::format("D{} Device was removed.", position + 1);
}

}  // namespace

bool SameEnclosure(std::uint32_t old_entry, const model::InfoRecord& old_info,
                   std::uint32_t new_entry, const model::InfoRecord& new_info) {
    // The whole entry must be equal, not only its drive bits.
    return old_entry == new_entry && std::equal(old_info.begin() + kIdentityOffset,
                                                old_info.begin() + kIdentityOffset + kIdentitySize,
                                                new_info.begin() + kIdentityOffset);
}

void CompareDeviceLists(const DeviceListPair& lists, model::ChangeLines& lines,
                        events::Notifier& notifier, bool& devices_appeared) {
    const std::size_t old_count = lists.published.count;
    const std::size_t new_count = lists.found.count;
    // Lists of equal length are never compared entry by entry, so nothing is queued and no alert
    // is raised.
    if (old_count == new_count) {
        return;
    }
    const auto same = [&](std::size_t a, std::size_t b) {
        const std::uint32_t old_entry = lists.published.entries[a];
        const std::uint32_t new_entry = lists.found.entries[b];
        return SameEnclosure(old_entry, lists.published_infos[old_entry & device::kEntryDriveMask],
                             new_entry, lists.found_infos[new_entry & device::kEntryDriveMask]);
    };
    const auto removed = [&](std::size_t a) {
        std::string line = RemovedLine(a);
        lines.Append(line, model::LinePriority::kError);
        events::AlertFacts facts;
        facts.kind = events::MailEventKind::kDeviceRemoved;
        facts.position = a;
        facts.old_state = "listed";
        facts.new_state = "removed";
        // Moved only after Append has used it, so the text reaches both the change lines and the
        // alert.
        facts.line = std::move(line);
        notifier.RaiseAlert(facts);
    };

    if (old_count == 0) {
        devices_appeared = true;
        for (std::size_t k = 0; k < new_count; ++k) {
            lines.Append(NewDeviceLine(k));
        }
    } else if (new_count == 0) {
        for (std::size_t a = 0; a < old_count; ++a) {
            removed(a);
        }
    } else {
        // Example: published A B C, found A C D. A matches. B is not in the rest of the found
        // list, so "D2 Device was removed." is queued. C then matches, and D is left over: "D3 New
        // Device was found." New lines count positions in the found list, removed lines in the
        // published one.
        std::size_t a = 0;
        std::size_t b = 0;
        while (true) {
            if (same(a, b)) {
                ++a;
                ++b;
            } else {
                std::size_t j = b;
                while (j < new_count && !same(a, j)) {
                    ++j;
                }
                if (j < new_count) {
                    for (std::size_t k = b; k < j; ++k) {
                        lines.Append(NewDeviceLine(k));
                    }
                    // Found entries from b up to j were new; a matched j, so the walk resumes
                    // after it.
                    b = j + 1;
                } else {
                    removed(a);
                }
                ++a;
            }
            if (a >= old_count) {
                for (; b < new_count; ++b) {
                    lines.Append(NewDeviceLine(b));
                }
                break;
            }
            if (b >= new_count) {
                for (; a < old_count; ++a) {
                    removed(a);
                }
                break;
            }
        }
    }
    // The trailer follows whenever lines are pending, which may include lines queued before this
    // call.
    if (lines.pending) {
        lines.Append("    Device had changed.", model::LinePriority::kInfo);
    }
}

}  // namespace raid::events
