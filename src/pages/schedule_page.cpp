/*
 * Builds the schedule sub-page for the enclosure the engine has selected: the preset captions, the
 * optional user-period day and hour lists, the button matching the period in force, and the two
 * schedule labels. It also maps a selection back to the settings command for the Set button. The
 * pure functions take ScheduleFacts and a feature byte. The engine-facing ones first resolve the
 * shown enclosure through ShownEnclosure. Facts and features are looked up by list position, while
 * the status record is looked up by the drive slot of the published entry.
 */
#include "pages/schedule_page.hpp"

#include "device/command_target.hpp"

namespace raid::pages {

SchedulePageLayout LayOutSchedulePage(const model::ScheduleFacts& facts, std::uint8_t features) {
    SchedulePageLayout layout;
    // Every choice index below kPresetChoices, "Off" included, gets its caption from the facts.
    for (std::size_t k = 0; k < model::kPresetChoices; ++k) {
        layout.captions[k] = model::PresetCaption(facts, static_cast<model::PeriodChoice>(k));
    }
    layout.user_period_visible = model::UserPeriodAvailable(features, facts.hours_per_unit);
    // When the user period is not offered, `days` and `hours` stay empty.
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
    // A zero period never maps to the user period, and neither does a period the enclosure cannot
    // express as a user period. Both fall through to "Off".
    if (current != 0 && model::UserPeriodAvailable(features, facts.hours_per_unit)) {
        // Both indexes come from the facts' unit size, so they line up with the ComboBox lists
        // built by LayOutSchedulePage.
        const auto [day, hour] = model::UserPeriodIndexes(facts.hours_per_unit, current);
        return {model::PeriodChoice::kUser, day, hour};
    }
    return {};
}

model::SettingsCommand CommandOfSelection(const PeriodSelection& selection,
                                          const model::ScheduleFacts& facts) {
    // Any choice except kUser, "Off" included, is sent as its preset command.
    if (selection.choice != model::PeriodChoice::kUser) {
        return model::PresetCommand(selection.choice, facts);
    }
    const unsigned units =
        model::UserPeriodUnits(facts.hours_per_unit, selection.day, selection.hour);
    // The unit count is passed to the command as a single byte.
    return model::UserPeriodCommand(static_cast<std::uint8_t>(units));
}

ScheduleDisplay ShowSchedule(const model::StatusSector& record, const model::ScheduleFacts& facts) {
    return {model::WaitToBackupText(record), model::BackupPeriodText(record, facts.hours_per_unit)};
}

namespace {

// The shown enclosure: its list position and its record.
struct Shown {
    std::size_t position = 0;
    const model::StatusSector* record = nullptr;
};

Shown ShownEnclosure(const monitor::EngineState& engine) {
    const model::DeviceSelection& selection = engine.selection();
    const std::size_t position = selection.selected_device;
    // A selection at or past the published count falls back to slot 0. The `.at` calls throw
    // std::out_of_range for a slot or position the arrays lack.
    const std::uint32_t slot =
        position < selection.published.count
            ? selection.published.entries.at(position) & device::kEntryDriveMask
            : 0;
    return {position, &engine.records().status.at(slot)};
}

}  // namespace

SchedulePageEntry EnterSchedulePage(const monitor::EngineState& engine) {
    const Shown shown = ShownEnclosure(engine);
    // Facts and features are read at the list position, not at the drive slot used for the record.
    const model::ScheduleFacts& facts = engine.ScheduleFactsOf(shown.position);
    const std::uint8_t features = engine.records().runtime.at(shown.position).features;
    return {LayOutSchedulePage(facts, features),
            SelectionOnEntry((*shown.record)[model::status::kScheduleInfo], facts, features),
            ShowSchedule(*shown.record, facts)};
}

ScheduleDisplay ShowScheduleOf(const monitor::EngineState& engine) {
    const Shown shown = ShownEnclosure(engine);
    return ShowSchedule(*shown.record, engine.ScheduleFactsOf(shown.position));
}

model::SettingsCommand SetCommandOf(const monitor::EngineState& engine,
                                    const PeriodSelection& selection) {
    return CommandOfSelection(selection, engine.ScheduleFactsOf(ShownEnclosure(engine).position));
}

}  // namespace raid::pages
