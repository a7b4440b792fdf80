/*
 * Picks the one enclosure a command acts on from the published discovery list. Each entry becomes
 * a ChosenEnclosure and is kept when no --device was given, or when it matches by drive number or
 * path. Exactly one match is returned; none or several leave an error line and exit status
 * instead.
 */
#include "cli/enclosure_choice.hpp"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "cli/exit_status.hpp"
#include "cli/nothing_found.hpp"
#include "device/disk_selector.hpp"

namespace raid::cli {

bool MatchesDevice(std::uint8_t drive, const std::string& path, const std::string& device) {
    unsigned number = 0;
    // The whole text must parse as a number: "1" is compared with the drive, while "1x" or
    // "/dev/sdb" is compared with the path.
    const auto [end, error] = std::from_chars(device.data(), device.data() + device.size(), number);
    if (error == std::errc() && end == device.data() + device.size()) {
        return number == drive;
    }
    return device == path;
}

std::optional<ChosenEnclosure> ChooseOneEnclosure(DiscoverySession& session,
                                                  const std::string& device, std::string& error,
                                                  int& exit_code) {
    const auto& list = session.selection().published;
    std::vector<ChosenEnclosure> matching;
    for (std::size_t position = 0; position < list.count; ++position) {
        ChosenEnclosure chosen;
        chosen.position = position;
        // The published entry carries the physical drive number in its masked bits.
        chosen.drive = static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask);
        chosen.facts = session.pass().facts[position];
        chosen.info = &session.records().information[chosen.drive];
        const std::string& path = chosen.facts.disk.path;
        chosen.name =
            fmt::format("Device{} ({})", position + 1,
                        path.empty() ? fmt::format("physical drive {}", chosen.drive) : path);
        if (device.empty() || MatchesDevice(chosen.drive, path, device)) {
            matching.push_back(std::move(chosen));
        }
    }
    if (matching.size() == 1) {
        return std::move(matching.front());
    }
    if (matching.empty()) {
        // No match, or an empty list, is explained by ExplainNothingFound, which supplies both the
        // message and the status.
        const NothingFoundReport nothing = ExplainNothingFound(session, device);
        error = nothing.error;
        exit_code = nothing.exit_code;
        return std::nullopt;
    }
    std::string names;
    for (const ChosenEnclosure& chosen : matching) {
        // Joined with ", ", e.g. "2 enclosures found (Device1 (/dev/sdb), Device2 (/dev/sdc))".
        names += (names.empty() ? "" : ", ") + chosen.name;
    }
    error = fmt::format("{} enclosures found ({}): choose one with --device N|PATH",
                        matching.size(), names);
    exit_code = kExitBadInput;
    return std::nullopt;
}

}  // namespace raid::cli
