/*
 * Merges scenario files into one scenario. A single file is loaded unchanged. With several files,
 * a plain system disk takes number 0, and each file adds only its first enclosure disk, renumbered
 * to the next free number. Each file also adds only the timeline events aimed at that enclosure.
 */
#include "sim/combined_scenario.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace raid::sim {

Scenario CombineScenarioFiles(const std::vector<std::string>& files) {
    if (files.size() == 1) {
        return LoadScenarioFile(files.front());
    }
    Scenario combined;
    combined.description = "enclosures of several scenario files";
    DiskState system_disk;
    system_disk.number = 0;
    system_disk.inquiry = DefaultPlainInquiry();
    combined.disks.push_back(system_disk);
    for (const std::string& file : files) {
        const Scenario scenario = LoadScenarioFile(file);
        const DiskState* enclosure = nullptr;
        for (const auto& disk : scenario.disks) {
            if (disk.enclosure) {
                enclosure = &disk;
                break;
            }
        }
        if (enclosure == nullptr) {
            throw ScenarioError(fmt::format("{}: disks: expected an enclosure disk", file));
        }
        // The new number is the count of disks so far. The first file's enclosure gets 1 and the
        // second gets 2; a number above kMaxPhysicalDrive throws.
        const auto number = static_cast<std::uint8_t>(combined.disks.size());
        if (number > kMaxPhysicalDrive) {
            throw ScenarioError(fmt::format("{}: more enclosures than physical drives 1-9", file));
        }
        DiskState disk = *enclosure;
        disk.number = number;
        combined.disks.push_back(disk);
        // Events of the file's other disks are dropped, and the kept events are retargeted to the
        // new number.
        for (TimelineEvent event : scenario.timeline) {
            if (event.disk == enclosure->number) {
                event.disk = number;
                combined.timeline.push_back(event);
            }
        }
    }
    // A stable sort keeps events with equal times in file order, and in their original order
    // within one file.
    std::stable_sort(combined.timeline.begin(), combined.timeline.end(),
                     [](const auto& a, const auto& b) { return a.at_ms < b.at_ms; });
    return combined;
}

}  // namespace raid::sim
