/*
 * Builds the buzzer and schedule-backup commands of an enclosure and the texts that describe them.
 * ScheduleFacts from the controller-information answer give the unit length H and the presets. The
 * builders turn a choice, a day/hour pair or an hour count into a SettingsCommand, and PeriodOf
 * reads the period back so that PeriodRequest can skip a period the enclosure already has. Periods
 * are counted in units of H hours and travel in one byte, so a length is always units × H.
 */
#include "model/enclosure_settings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "device/capability_bits.hpp"

namespace raid::model {

namespace {

constexpr unsigned kHoursPerDay = 24;
constexpr unsigned kMinutesPerHour = 60;
constexpr unsigned kMinutesPerDay = kHoursPerDay * kMinutesPerHour;
constexpr unsigned kMinutesPerWeek = 7 * kMinutesPerDay;
static_assert(kMinutesPerWeek == 10080);
// The time left is counted in 10-second units: six to a minute.
constexpr unsigned kTimeLeftUnitsPerMinute = 6;
// The user period travels in one byte.
constexpr unsigned kMaxPeriodUnits = 0xFF;
// The day choices of the user period: "00" to "30".
constexpr std::size_t kUserPeriodDayChoices = 31;
// activityFlags: the second drive is the target of a running copy.
constexpr std::uint8_t kBackupRunningBit = status::kDrives[1].rebuild_target_bit;

// The time left is a two-byte count, high byte first. The assert keeps the weeks byte inside the
// schedule-info block.
constexpr std::size_t kSchedulePeriodByte = status::kScheduleInfo;
constexpr std::size_t kTimeLeftByte = status::kScheduleInfo + 1;
constexpr std::size_t kWeeksLeftByte = status::kScheduleInfo + 3;
static_assert(kWeeksLeftByte < status::kScheduleInfo + status::kScheduleInfoSize);

// H=6 gives 4 units a day; H=0 gives 0, which UserPeriodIndexes checks before dividing.
unsigned UnitsPerDay(std::uint8_t hours_per_unit) {
    return hours_per_unit == 0 ? 0 : kHoursPerDay / hours_per_unit;
}

// H=5 fails since 24 % 5 is 4; H=0 fails before the modulo is taken.
bool UnitDividesDay(std::uint8_t hours_per_unit) {
    return hours_per_unit != 0 && kHoursPerDay % hours_per_unit == 0;
}

// "7d, ", "1d-6h, ", "12h, ", "OFF, ".
std::string LogPeriodPart(unsigned hours) {
    if (hours == 0) {
        return "OFF, ";
    }
    std::string part;
    const unsigned rest = hours % kHoursPerDay;
    // Days are written only from 24 hours on, and the separator is '-' when hours follow: 30 hours
    // gives "1d-6h, " and 48 gives "2d, ".
    if (hours >= kHoursPerDay) {
        part += fmt::format("{}d{}", hours / kHoursPerDay, rest != 0 ? "-" : ", ");
    }
    if (rest != 0) {
        part += fmt::format("{}h, ", rest);
    }
    return part;
}

}  // namespace

// A support byte without the supported pattern keeps the facts read earlier; otherwise H comes
// from the step bits of that same byte.
ScheduleFacts ReadScheduleFacts(const InfoRecord& answer, const ScheduleFacts& previous) {
    if ((answer[info::kScheduleSupport] & info::kScheduleSupportMask) != info::kScheduleSupported) {
        return previous;
    }
    ScheduleFacts facts;
    facts.hours_per_unit =
        static_cast<std::uint8_t>(answer[info::kScheduleSupport] & info::kScheduleStepMask);
    std::copy_n(answer.begin() + info::kPresets, info::kPresetCount, facts.presets.begin());
    return facts;
}

SettingsCommand BuzzerCommand(bool mute) {
    return {mute ? device::kCmdBuzzerMuteOn : device::kCmdBuzzerMuteOff, 0, {}};
}

SettingsCommand PresetCommand(PeriodChoice choice, const ScheduleFacts& facts) {
    const auto index = static_cast<std::size_t>(choice);
    // Index 0 is off with value 0, and indexes 1 to 3 take presets[index-1]; at() throws for
    // kUser. The code is the first set-period code plus the index.
    const std::uint8_t value = index == 0 ? 0 : facts.presets.at(index - 1);
    return {static_cast<std::uint8_t>(device::kCmdSetBackupPeriodFirst + index), value, {}};
}

SettingsCommand UserPeriodCommand(std::uint8_t units) {
    // The units go both into value, where PeriodOf reads them, and into the register after the
    // backup-period selector.
    return {device::kCmdSetParameter, units, {device::kParamBackupPeriod, units, kParamTail}};
}

std::optional<std::uint8_t> PeriodOf(const SettingsCommand& command) {
    const bool preset = command.code >= device::kCmdSetBackupPeriodFirst &&
                        command.code <= device::kCmdSetBackupPeriodLast;
    const bool user = command.code == device::kCmdSetParameter &&
                      command.parameters[0] == device::kParamBackupPeriod;
    if (preset || user) {
        return command.value;
    }
    return std::nullopt;
}

std::optional<SettingsCommand> PeriodRequest(const SettingsCommand& wanted, std::uint8_t current) {
    const auto period = PeriodOf(wanted);
    if (!period || *period == current) {
        return std::nullopt;
    }
    return wanted;
}

// Only whole days are named in days: 48 gives "2 days", 30 gives "30 hours".
std::string PeriodCaption(unsigned hours) {
    if (hours == 0) {
        return "Off";
    }
    if (hours % kHoursPerDay == 0) {
        const unsigned days = hours / kHoursPerDay;
        return fmt::format("{} day{}", days, days > 1 ? "s" : "");
    }
    return fmt::format("{} hour{}", hours, hours > 1 ? "s" : "");
}

std::string PresetCaption(const ScheduleFacts& facts, PeriodChoice choice) {
    const std::optional<std::uint8_t> value = PeriodOf(PresetCommand(choice, facts));
    return PeriodCaption(unsigned{facts.hours_per_unit} * value.value_or(0));
}

bool UserPeriodAvailable(std::uint8_t features, std::uint8_t hours_per_unit) {
    constexpr std::uint8_t kNeeded = device::kFeatureSchedule | device::kFeatureUserPeriod;
    return (features & kNeeded) == kNeeded && UnitDividesDay(hours_per_unit);
}

std::vector<std::string> UserPeriodDays(std::uint8_t hours_per_unit) {
    std::vector<std::string> days;
    if (!UnitDividesDay(hours_per_unit)) {
        return days;
    }
    // With H=1 (24 a day), day 10 would need up to 263 units, so only 00 to 09 are offered; with
    // H=24 all 31 days fit.
    const unsigned per_day = UnitsPerDay(hours_per_unit);
    for (unsigned day = 0; day < kUserPeriodDayChoices; ++day) {
        // The day is offered when every hour choice with it still fits the byte.
        if (day * per_day + (per_day - 1) > kMaxPeriodUnits) {
            break;
        }
        days.push_back(fmt::format("{:02}", day));
    }
    return days;
}

std::vector<std::string> UserPeriodHours(std::uint8_t hours_per_unit) {
    std::vector<std::string> hours;
    if (!UnitDividesDay(hours_per_unit)) {
        return hours;
    }
    for (unsigned hour = 0; hour < kHoursPerDay; hour += hours_per_unit) {
        hours.push_back(fmt::format("{:02}", hour));
    }
    return hours;
}

// Day and hour are picker indexes: with H=6, day 1 and hour index 2 ("12") give 1×4+2 = 6 units.
unsigned UserPeriodUnits(std::uint8_t hours_per_unit, std::size_t day, std::size_t hour) {
    return static_cast<unsigned>(day * UnitsPerDay(hours_per_unit) + hour);
}

std::array<std::size_t, 2> UserPeriodIndexes(std::uint8_t hours_per_unit, std::uint8_t units) {
    const unsigned per_day = UnitsPerDay(hours_per_unit);
    if (per_day == 0) {
        return {0, 0};
    }
    // With H=6, 6 units give day 1 and hour index 2, the reverse of UserPeriodUnits.
    return {units / per_day, units % per_day};
}

std::optional<SettingsCommand> PeriodCommandForHours(unsigned hours, std::uint8_t features,
                                                     const ScheduleFacts& facts) {
    if (hours == 0) {
        return PresetCommand(PeriodChoice::kOff, facts);
    }
    // Presets are tried first, so a length equal to a preset is sent as that preset's code. With
    // H=24 and presets 1, 7, 30, 168 hours gives kSecond, while 48 hours falls through to a user
    // period of 2 units.
    for (const PeriodChoice choice :
         {PeriodChoice::kFirst, PeriodChoice::kSecond, PeriodChoice::kThird}) {
        const SettingsCommand preset = PresetCommand(choice, facts);
        if (unsigned{preset.value} * facts.hours_per_unit == hours) {
            return preset;
        }
    }
    constexpr std::uint8_t kNeeded = device::kFeatureSchedule | device::kFeatureUserPeriod;
    const unsigned unit = facts.hours_per_unit;
    // This asks only that the hours be whole units, at most 255 of them; it does not ask that H
    // divide a day.
    if ((features & kNeeded) == kNeeded && unit != 0 && hours % unit == 0 &&
        hours / unit <= kMaxPeriodUnits) {
        return UserPeriodCommand(static_cast<std::uint8_t>(hours / unit));
    }
    return std::nullopt;
}

std::string OfferedPeriods(std::uint8_t features, const ScheduleFacts& facts) {
    // "7d", "12h", "1d6h".
    const auto duration = [](unsigned hours) {
        const unsigned days = hours / kHoursPerDay;
        const unsigned rest = hours % kHoursPerDay;
        std::string text = days != 0 ? fmt::format("{}d", days) : "";
        // The word "0h" appears only for zero, and presets worth zero hours are left out of the
        // list.
        return rest != 0 || days == 0 ? text + fmt::format("{}h", rest) : text;
    };
    std::string text = "off";
    for (const std::uint8_t preset : facts.presets) {
        const unsigned hours = unsigned{preset} * facts.hours_per_unit;
        if (hours != 0) {
            text += ", " + duration(hours);
        }
    }
    constexpr std::uint8_t kNeeded = device::kFeatureSchedule | device::kFeatureUserPeriod;
    if ((features & kNeeded) == kNeeded && facts.hours_per_unit != 0) {
        text += fmt::format(", or any multiple of {}h up to {}h", facts.hours_per_unit,
                            kMaxPeriodUnits * facts.hours_per_unit);
    }
    return text;
}

std::optional<std::string> SettingsLogLine(const SettingsCommand& command, std::size_t position,
                                           std::uint8_t hours_per_unit) {
    const std::size_t number = position + 1;
    if (command.code == device::kCmdBuzzerMuteOn || command.code == device::kCmdBuzzerMuteOff) {
        return fmt::format("D{} Buzzer Mute(setted): {}", number,
                           command.code == device::kCmdBuzzerMuteOn ? "ON, " : "OFF, ");
    }
    const std::optional<std::uint8_t> period = PeriodOf(command);
    if (!period) {
        return std::nullopt;
    }
    return fmt::format("D{} Backup Period(Setted): {}", number,
                       LogPeriodPart(unsigned{*period} * hours_per_unit));
}

unsigned WaitMinutes(const StatusSector& record) {
    // The units are 10-second steps, rounded up to whole minutes: 7 units are 70 seconds and give
    // 2 minutes. Each week left adds 10080 minutes.
    const unsigned units = unsigned{record[kTimeLeftByte]} << 8 | record[kTimeLeftByte + 1];
    return record[kWeeksLeftByte] * kMinutesPerWeek +
           (units + kTimeLeftUnitsPerMinute - 1) / kTimeLeftUnitsPerMinute;
}

std::string WaitToBackupText(const StatusSector& record) {
    std::string text = " Wait to Backup in minutes : ";
    // The off check comes before the running-copy bit, so an off schedule always reads as off.
    if (record[kSchedulePeriodByte] == 0) {
        return text + " (Backup off)";
    }
    if ((record[status::kActivityFlags] & kBackupRunningBit) != 0) {
        return text + " (Backing up...)";
    }
    const unsigned minutes = WaitMinutes(record);
    text += std::to_string(minutes);
    // 1500 minutes read "1500 (1d:1h:0m)"; a wait of zero gets no breakdown.
    if (minutes != 0) {
        const unsigned rest = minutes % kMinutesPerDay;
        text += fmt::format(" ({}d:{}h:{}m)", minutes / kMinutesPerDay, rest / kMinutesPerHour,
                            rest % kMinutesPerHour);
    }
    return text;
}

std::string BackupPeriodText(const StatusSector& record, std::uint8_t hours_per_unit) {
    std::string text = "Schedule Backup Period(Setted): ";
    const std::uint8_t value = record[kSchedulePeriodByte];
    if (value == 0) {
        return text + "off";
    }
    // With H=1, 30 units read "1 day 6 hours"; 48 hours read "2 days " with a trailing space.
    const unsigned hours = unsigned{value} * hours_per_unit;
    const unsigned days = hours / kHoursPerDay;
    const unsigned rest = hours % kHoursPerDay;
    if (days != 0) {
        text += fmt::format("{} day{} ", days, days > 1 ? "s" : "");
    }
    if (rest != 0) {
        text += fmt::format("{} hour{}", rest, rest > 1 ? "s" : "");
    }
    return text;
}

}  // namespace raid::model
