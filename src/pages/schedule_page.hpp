#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/enclosure_settings.hpp"
#include "model/status_layout.hpp"
#include "monitor/engine_commands.hpp"

namespace raid::pages {

// The schedule sub-page of the Setup page, for the shown enclosure: the preset buttons' captions
// and whether the user period is offered, with its day and hour choices.
struct SchedulePageLayout {
    // "Off", then the three presets ("1 day", "7 days", "30 days").
    std::array<std::string, model::kPresetChoices> captions;
    bool user_period_visible = false;  // "User Period"
    std::vector<std::string> days;     // ComboBox1: "00", "01", ...
    std::vector<std::string> hours;    // ComboBox2: "00", "06", "12", "18" for 6-hour units
};
SchedulePageLayout LayOutSchedulePage(const model::ScheduleFacts& facts, std::uint8_t features);

// The button chosen, with the day and hour choice of a user period.
struct PeriodSelection {
    model::PeriodChoice choice = model::PeriodChoice::kOff;
    std::size_t day = 0;
    std::size_t hour = 0;

    friend bool operator==(const PeriodSelection&, const PeriodSelection&) = default;
};

// The button that matches the enclosure's period `current` (StatusSector byte 190) when the
// page is entered: the last preset with that value, else the user period, else "Off".
PeriodSelection SelectionOnEntry(std::uint8_t current, const model::ScheduleFacts& facts,
                                 std::uint8_t features);

// The command the Set button sends for a selection.
model::SettingsCommand CommandOfSelection(const PeriodSelection& selection,
                                          const model::ScheduleFacts& facts);

// The two labels of the schedule display.
struct ScheduleDisplay {
    std::string wait;    // Label_Backup_mess
    std::string period;  // Label_Backep_Period
};
ScheduleDisplay ShowSchedule(const model::StatusSector& record, const model::ScheduleFacts& facts);

// The Setup page of the shown enclosure: what it offers, the button that matches the period in
// force when the page is entered, and the schedule display.
struct SchedulePageEntry {
    SchedulePageLayout layout;
    PeriodSelection selection;
    ScheduleDisplay display;
};
SchedulePageEntry EnterSchedulePage(const monitor::EngineState& engine);
ScheduleDisplay ShowScheduleOf(const monitor::EngineState& engine);
// The command the Set button sends for `selection` on the shown enclosure.
model::SettingsCommand SetCommandOf(const monitor::EngineState& engine,
                                    const PeriodSelection& selection);

}  // namespace raid::pages
