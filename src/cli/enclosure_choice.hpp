#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/discovery_session.hpp"
#include "discovery/discovery.hpp"
#include "model/status_layout.hpp"

namespace raid::cli {

// --device: true when `device` is the physical drive number `drive` or the device path `path`.
bool MatchesDevice(std::uint8_t drive, const std::string& path, const std::string& device);

// The one enclosure a command acts on, as the published discovery found it.
struct ChosenEnclosure {
    std::size_t position = 0;  // in the device list
    std::uint8_t drive = 0;    // physical drive number
    discovery::EnclosureFacts facts;
    const model::InfoRecord* info = nullptr;
    // "Device1 (/dev/sdb)".
    std::string name;
};

// The enclosure at `device` (a drive number or path), or the only one found when `device` is
// empty. Otherwise nothing, with the closing error line and exit status: nothing found (with
// the reasons on stderr), or several found and none chosen.
std::optional<ChosenEnclosure> ChooseOneEnclosure(DiscoverySession& session,
                                                  const std::string& device, std::string& error,
                                                  int& exit_code);

}  // namespace raid::cli
