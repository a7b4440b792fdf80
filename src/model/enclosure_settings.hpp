#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/command_codes.hpp"
#include "model/status_layout.hpp"

namespace raid::model {

// What an enclosure's controller-information answer says of its schedule backup: the hours per
// period unit (H) and the three preset periods, in units.
struct ScheduleFacts {
    std::uint8_t hours_per_unit = 24;
    std::array<std::uint8_t, info::kPresetCount> presets{1, 7, 30};

    friend bool operator==(const ScheduleFacts&, const ScheduleFacts&) = default;
};

// H and the presets of `answer` when its schedule data is valid, else `previous` unchanged.
ScheduleFacts ReadScheduleFacts(const InfoRecord& answer, const ScheduleFacts& previous);

// The backup periods offered: off, the three presets, and a user period.
enum class PeriodChoice : std::uint8_t { kOff = 0, kFirst, kSecond, kThird, kUser };
inline constexpr std::size_t kPresetChoices = 4;  // off and the three presets
static_assert(device::kCmdSetBackupPeriodLast - device::kCmdSetBackupPeriodFirst + 1 ==
              kPresetChoices);

// The tail operand of the set-parameter command.
inline constexpr std::uint8_t kParamTail = 0xDF;

// A settings command waiting to be sent: the code (0: none), the period it sets in units, and
// for the set-parameter command its three parameter registers.
struct SettingsCommand {
    std::uint8_t code = 0;
    std::uint8_t value = 0;
    std::array<std::uint8_t, 3> parameters{};

    friend bool operator==(const SettingsCommand&, const SettingsCommand&) = default;
};

SettingsCommand BuzzerCommand(bool mute);
// Off (choice kOff, value 0) or a preset, with the preset's value.
SettingsCommand PresetCommand(PeriodChoice choice, const ScheduleFacts& facts);
SettingsCommand UserPeriodCommand(std::uint8_t units);

// The period the command sets, in units; nothing for the buzzer commands.
std::optional<std::uint8_t> PeriodOf(const SettingsCommand& command);

// The command that moves the enclosure to `wanted`; nothing when it already has that period
// (`current`, StatusSector byte 190), so that nothing is sent.
std::optional<SettingsCommand> PeriodRequest(const SettingsCommand& wanted, std::uint8_t current);

// "1 day", "7 days", "12 hours", "1 hour"; "Off" for no hours.
std::string PeriodCaption(unsigned hours);
// The caption of a preset button: the period text of H × the preset's value.
std::string PresetCaption(const ScheduleFacts& facts, PeriodChoice choice);

// The user period is offered when the enclosure has the schedule and user-period features and
// its unit divides a day (so that days and hours make whole units).
bool UserPeriodAvailable(std::uint8_t features, std::uint8_t hours_per_unit);
// The day choices ("00", "01", ...) and hour choices ("00", "06", ... below 24) of the user
// period. Days whose longest period would not fit the command's one byte are not offered.
std::vector<std::string> UserPeriodDays(std::uint8_t hours_per_unit);
std::vector<std::string> UserPeriodHours(std::uint8_t hours_per_unit);
// The user period of a day and an hour choice, in units, and back (day index, hour index).
unsigned UserPeriodUnits(std::uint8_t hours_per_unit, std::size_t day, std::size_t hour);
std::array<std::size_t, 2> UserPeriodIndexes(std::uint8_t hours_per_unit, std::uint8_t units);

// The command that sets a period of `hours` (0: off): the preset of that length, else a user
// period when the enclosure takes one and the hours are a whole number of units that fits the
// command. Nothing when the enclosure offers no such period.
std::optional<SettingsCommand> PeriodCommandForHours(unsigned hours, std::uint8_t features,
                                                     const ScheduleFacts& facts);
// The periods an enclosure offers, for a refusal: "off, 1d, 7d, 30d, or any multiple of 24h up
// to 6120h".
std::string OfferedPeriods(std::uint8_t features, const ScheduleFacts& facts);

// The event log line of a sent command, without its date: "D1 Buzzer Mute(setted): ON, ",
// "D2 Backup Period(Setted): 1d-6h, ". `position` counts from 0; nothing for unknown codes.
std::optional<std::string> SettingsLogLine(const SettingsCommand& command, std::size_t position,
                                           std::uint8_t hours_per_unit);

// The minutes until the next backup: whole weeks left and the 10-second units left, a started
// minute counting as a whole one.
unsigned WaitMinutes(const StatusSector& record);
// " Wait to Backup in minutes : 7 (0d:0h:7m)", " ... : (Backup off)", " ... : (Backing up...)".
std::string WaitToBackupText(const StatusSector& record);
// "Schedule Backup Period(Setted): 7 days ", "...: 1 day 6 hours", "...: off".
std::string BackupPeriodText(const StatusSector& record, std::uint8_t hours_per_unit);

}  // namespace raid::model
