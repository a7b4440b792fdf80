/*
 * Sends one settings command and turns its result into a SettingsSent. The parameter registers are
 * set first when the code uses them, then the controller's pause is taken, then the command is
 * executed. A failure records its cause in words; a success gets a dated event-log line.
 */
#include "monitor/settings_executor.hpp"

#include "events/date_stamp.hpp"

namespace raid::monitor {

SettingsSent SendSettingsCommand(device::CommandChannel& channel, platform::Clock& clock,
                                 const platform::WallClock& wall_clock,
                                 const model::SettingsCommand& command, std::size_t position,
                                 std::uint8_t hours_per_unit) {
    SettingsSent sent;
    if (device::UsesParameterRegisters(command.code)) {
        channel.SetCommandParameters(command.code, command.parameters[0], command.parameters[1],
                                     command.parameters[2]);
    }
    // The pause falls between setting the registers and executing the command.
    clock.SleepMs(device::kCommandPauseMs);
    device::ReplySector answer{};
    sent.result = channel.ExecuteCommand(command.code, answer);
    if (!sent.ok()) {
        sent.cause = channel.DescribeFailure(sent.result);
        return sent;
    }
    const std::optional<std::string> line =
        model::SettingsLogLine(command, position, hours_per_unit);
    // A successful command that has no log line leaves log_line empty.
    if (line) {
        sent.log_line = *line + events::DateStamp(wall_clock.Now());
    }
    return sent;
}

}  // namespace raid::monitor
