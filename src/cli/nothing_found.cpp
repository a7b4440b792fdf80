/*
 * Explains to the user why discovery found no enclosure, working from the per-disk outcomes a
 * DiscoverySession collected. A --device value is matched against those outcomes by drive number
 * or by path; a path that matches nothing is opened directly so that its own open error can be
 * reported. Explanations go to stderr through Fail, while the closing error line and exit status
 * are returned for the caller to print.
 */
#include "cli/nothing_found.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "discovery/discovery_report.hpp"

namespace raid::cli {

namespace {

// Accepts only a whole decimal number filling the entire string: "3" gives 3, while "", "3a", "
// 3", "-1" and a value too big for unsigned give nothing, so such values are treated as paths.
std::optional<unsigned> DriveNumber(const std::string& device) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(device.data(), device.data() + device.size(), number);
    if (device.empty() || error != std::errc() || end != device.data() + device.size()) {
        return std::nullopt;
    }
    return number;
}

// The drive a --device value names: by number, by path, or by a link to that path.
const discovery::DiskOutcome* FindDisk(std::span<const discovery::DiskOutcome> disks,
                                       const std::string& device) {
    const std::optional<unsigned> number = DriveNumber(device);
    std::error_code error;
    // Resolves links and ".." in the parts that exist, so a link to a listed path can still match
    // it; when resolution fails, `error` is set and only the exact text is compared.
    const std::string resolved = std::filesystem::weakly_canonical(device, error).string();
    const auto it = std::find_if(disks.begin(), disks.end(), [&](const discovery::DiskOutcome& d) {
        // A number matches only by drive, never by path, and an outcome with an empty path never
        // matches a path.
        return number ? d.drive == *number
                      : !d.disk.path.empty() &&
                            (d.disk.path == device || (!error && d.disk.path == resolved));
    });
    return it != disks.end() ? &*it : nullptr;
}

}  // namespace

void PrintWhyNothingFound(std::span<const discovery::DiskOutcome> disks) {
    for (const std::string& line : discovery::WhyNothingFound(disks)) {
        Fail(line);
    }
}

NothingFoundReport ExplainNothingFound(DiscoverySession& session, const std::string& device) {
    if (device.empty()) {
        PrintWhyNothingFound(session.disks());
        return {kExitNoEnclosure, "no enclosure found"};
    }
    if (const discovery::DiskOutcome* disk = FindDisk(session.disks(), device)) {
        Fail(fmt::format("{}: {}", discovery::DiskName(*disk), discovery::DescribeOutcome(*disk)));
    } else if (!DriveNumber(device)) {
        const device::OpenResult open = session.TryOpen(device);
        if (!open.ok()) {
            return {kExitNoEnclosure, open.error};
        }
        Fail(fmt::format("{} is not one of the disks this system lists as physical drives 0-9",
                         device));
    }
    return {kExitNoEnclosure, fmt::format("no enclosure found at {}", device)};
}

std::string DiskResult(const DiscoverySession& session, std::uint8_t drive) {
    const auto& disks = session.disks();
    const auto it =
        std::find_if(disks.begin(), disks.end(),
                     [drive](const discovery::DiskOutcome& d) { return d.drive == drive; });
    // A drive with no outcome was never reached, since discovery stopped first.
    return it != disks.end() ? discovery::DescribeOutcome(*it)
                             : std::string("not probed: discovery stopped before this disk");
}

}  // namespace raid::cli
