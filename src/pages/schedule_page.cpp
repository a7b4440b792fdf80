#include "pages/schedule_page.hpp"

namespace raid::pages {

SchedulePageLayout LayOutSchedulePage(const model::ScheduleFacts& facts, std::uint8_t features) {
    SchedulePageLayout layout;
    for (std::size_t k = 0; k < model::kPresetChoices; ++k) {
        layout.captions[k] = model::PresetCaption(facts, static_cast<model::PeriodChoice>(k));
    }
    layout.user_period_visible = model::UserPeriodAvailable(features, facts.hours_per_unit);
    if (layout.user_period_visible) {
        layout.days = model::UserPeriodDays(facts.hours_per_unit);
        layout.hours = model::UserPeriodHours(facts.hours_per_unit);
    }
    return layout;
}

PeriodSelection SelectionOnEntry(std::uint8_t current, const model::ScheduleFacts& facts,
                                 std::uint8_t features) {
    // The third preset first: when two presets have the same value, the later one is shown.
    for (const model::PeriodChoice choice :
         {model::PeriodChoice::kThird, model::PeriodChoice::kSecond, model::PeriodChoice::kFirst}) {
        if (model::PresetCommand(choice, facts).value == current) {
            return {choice, 0, 0};
        }
    }
    if (current != 0 && model::UserPeriodAvailable(features, facts.hours_per_unit)) {
        const auto [day, hour] = model::UserPeriodIndexes(facts.hours_per_unit, current);
        return {model::PeriodChoice::kUser, day, hour};
    }
    return {};
}

model::SettingsCommand CommandOfSelection(const PeriodSelection& selection,
                                          const model::ScheduleFacts& facts) {
    if (selection.choice != model::PeriodChoice::kUser) {
        return model::PresetCommand(selection.choice, facts);
    }
    const unsigned units =
        model::UserPeriodUnits(facts.hours_per_unit, selection.day, selection.hour);
    return model::UserPeriodCommand(static_cast<std::uint8_t>(units));
}

ScheduleDisplay ShowSchedule(const model::StatusSector& record, const model::ScheduleFacts& facts) {
    return {model::WaitToBackupText(record), model::BackupPeriodText(record, facts.hours_per_unit)};
}

}  // namespace raid::pages
