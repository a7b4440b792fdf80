#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "device/command_channel.hpp"
#include "model/enclosure_settings.hpp"
#include "platform/clock.hpp"
#include "platform/wall_clock.hpp"

namespace raid::monitor {

// How a settings command went: the command's result, why it failed (in words, down to the
// disk's error), and on success the dated line for the event log.
struct SettingsSent {
    device::CommandResult result = device::CommandResult::kDone;
    std::string cause;
    std::string log_line;

    bool ok() const { return device::Succeeded(result); }
};

// Sends a buzzer or backup-period command to the channel's target disk after the controller's
// pause between commands; the set-parameter command takes its parameter registers with it.
// `position` is the enclosure's place in the device list (the log line names it "D1", "D2"),
// `hours_per_unit` its schedule unit (for the period in the log line).
SettingsSent SendSettingsCommand(device::CommandChannel& channel, platform::Clock& clock,
                                 const platform::WallClock& wall_clock,
                                 const model::SettingsCommand& command, std::size_t position,
                                 std::uint8_t hours_per_unit);

}  // namespace raid::monitor
