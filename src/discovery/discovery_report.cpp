/*
 * Turns what discovery did with each drive into text for the user. DiskName picks the label for a
 * drive. DescribeOutcome turns the drive's verdict into words, and for a probed drive it hands
 * over to DescribeIdentification. WhyNothingFound joins the two into one line per drive.
 */
#include "discovery/discovery_report.hpp"

#include <fmt/format.h>

#include "device/open_remedy.hpp"

namespace raid::discovery {

std::string DiskName(const DiskOutcome& outcome) {
    // An empty path means the inventory did not list the drive, so the drive number names it:
    // drive 3 gives "physical drive 3".
    return outcome.disk.path.empty() ? fmt::format("physical drive {}", outcome.drive)
                                     : outcome.disk.path;
}

std::string DescribeOutcome(const DiskOutcome& outcome) {
    switch (outcome.verdict) {
        case DiskVerdict::kSkipped:
            return fmt::format(
                "not probed: attached through {}, and the enclosure is a USB disk "
                "(--probe-all probes every disk)",
                BusName(outcome.disk.bus));
        case DiskVerdict::kOpenFailed: {
            // Without a system error the backend's message is the whole text. With one, the
            // system's message comes first, then OpenRemedy's advice; the ": " separator appears
            // only when a remedy exists.
            if (!outcome.open_cause) {
                return outcome.open_error;
            }
            const std::string_view remedy = device::OpenRemedy(outcome.open_cause);
            return fmt::format("cannot be opened: {}{}{}", outcome.open_cause.message(),
                               remedy.empty() ? "" : ": ", remedy);
        }
        case DiskVerdict::kSlotsFull:
            return "not probed: four enclosures were already found";
        case DiskVerdict::kNotCounted:
            return "not probed: it came after the drives were counted; it is probed when the "
                   "number of drives changes";
        case DiskVerdict::kProbed:
            return DescribeIdentification(outcome.identification);
    }
    // Reached only when the verdict holds a value outside the enum.
    return "unknown outcome";
}

std::vector<std::string> WhyNothingFound(std::span<const DiskOutcome> disks) {
    // The disks that were tried come first: what went wrong there is what the user needs to
    // see, where only the first line fits (the console's status bar). The disks skipped for
    // their bus follow, in drive order.
    std::vector<std::string> lines;
    // Two passes over the same list keep drive order within each group: the tried drives first,
    // then the skipped ones.
    for (const bool skipped : {false, true}) {
        for (const DiskOutcome& outcome : disks) {
            if ((outcome.verdict == DiskVerdict::kSkipped) == skipped) {
                lines.push_back(fmt::format("{}: {}", DiskName(outcome), DescribeOutcome(outcome)));
            }
        }
    }
    // No line at all means the outcome list was empty, so no drive was listed or opened.
    if (lines.empty()) {
        lines.emplace_back(
            "the system lists no disk at all: is the enclosure plugged in and switched on?");
    }
    return lines;
}

}  // namespace raid::discovery
