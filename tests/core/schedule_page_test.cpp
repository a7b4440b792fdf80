// The schedule sub-page: its captions and choices by unit and features, the button chosen on
// entry, and the command each selection sends.
#include "pages/schedule_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/capability_bits.hpp"

namespace raid::pages {
namespace {

using model::PeriodChoice;
using ::testing::ElementsAre;

constexpr std::uint8_t kSchedule = device::kFeatureSchedule;
constexpr std::uint8_t kUser = device::kFeatureSchedule | device::kFeatureUserPeriod;

TEST(SchedulePage, LayoutByUnitAndFeatures) {
    // Captions multiply each period by the 6-hour unit: periods 2, 4 and 5 give 12 hours, 24 hours
    // shown as 1 day, and 30 hours. The hour choices step by the unit through a day.
    const SchedulePageLayout six = LayOutSchedulePage({6, {2, 4, 5}}, kUser);
    EXPECT_THAT(six.captions, ElementsAre("Off", "12 hours", "1 day", "30 hours"));
    EXPECT_TRUE(six.user_period_visible);
    EXPECT_THAT(six.hours, ElementsAre("00", "06", "12", "18"));
    EXPECT_EQ(six.days.size(), 31u);
    EXPECT_FALSE(LayOutSchedulePage({6, {2, 4, 5}}, kSchedule).user_period_visible);
    // A unit of 0 turns every caption to Off and hides the user period even when the feature is
    // present.
    const SchedulePageLayout none = LayOutSchedulePage({0, {1, 7, 30}}, kUser);
    EXPECT_THAT(none.captions, ElementsAre("Off", "Off", "Off", "Off"));
    EXPECT_FALSE(none.user_period_visible);
}

TEST(SchedulePage, SelectionOnEntryAndTheCommandItSends) {
    const model::ScheduleFacts six{6, {2, 4, 5}};
    const struct {
        std::uint8_t current;
        std::uint8_t features;
        PeriodSelection selection;
        std::uint8_t code;
    } kCases[] = {
        {0, kUser, {PeriodChoice::kOff, 0, 0}, 0x72},
        {2, kUser, {PeriodChoice::kFirst, 0, 0}, 0x73},
        {4, kUser, {PeriodChoice::kSecond, 0, 0}, 0x74},
        {5, kUser, {PeriodChoice::kThird, 0, 0}, 0x75},
        {11, kUser, {PeriodChoice::kUser, 2, 3}, 0x78},
        {11, kSchedule, {PeriodChoice::kOff, 0, 0}, 0x72},
    };
    // A current value equal to a listed period selects that period. 11 matches none and, with the
    // user-period feature, becomes {2, 3}: 66 = 11 * 6 hours is 2 days plus hours entry 3, "18".
    // Without the feature it falls back to Off.
    for (const auto& c : kCases) {
        const PeriodSelection selection = SelectionOnEntry(c.current, six, c.features);
        EXPECT_EQ(selection, c.selection) << int{c.current};
        const model::SettingsCommand command = CommandOfSelection(selection, six);
        EXPECT_EQ(command.code, c.code) << int{c.current};
        if (c.selection.choice != PeriodChoice::kOff) {
            EXPECT_EQ(command.value, c.current);  // the page sets what it shows
        }
    }
    // No usable unit: never a user period, whatever the enclosure reports.
    EXPECT_EQ(SelectionOnEntry(9, {0, {1, 7, 30}}, kUser), PeriodSelection{});
    EXPECT_EQ(SelectionOnEntry(9, {25, {1, 7, 30}}, kUser), PeriodSelection{});
}

}  // namespace
}  // namespace raid::pages
