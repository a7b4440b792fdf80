// Buzzer and backup-period settings: the requests, the captions and texts, and the log lines.
#include "model/enclosure_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/capability_bits.hpp"

namespace raid::model {
namespace {

using ::testing::ElementsAre;

// A caption is the preset count times the unit hours. Whole days read as days and anything else as
// hours. For example, unit 6 with presets 2, 4, 5 gives 12 h, 24 h and 30 h, shown as "12 hours",
// "1 day" and "30 hours". Index 0 is always "Off".
TEST(EnclosureSettings, PresetCaptionsFollowTheUnit) {
    const struct {
        ScheduleFacts facts;
        std::array<std::string, kPresetChoices> captions;
    } kCases[] = {
        {{24, {1, 7, 30}}, {"Off", "1 day", "7 days", "30 days"}},
        {{6, {2, 4, 5}}, {"Off", "12 hours", "1 day", "30 hours"}},
        {{1, {1, 48, 25}}, {"Off", "1 hour", "2 days", "25 hours"}},
        // No unit: no period can be worked out, every preset reads as off.
        {{0, {1, 7, 30}}, {"Off", "Off", "Off", "Off"}},
    };
    for (const auto& c : kCases) {
        for (std::size_t k = 0; k < kPresetChoices; ++k) {
            // The cast relies on PeriodChoice values 0 to kPresetChoices − 1 being Off, first,
            // second and third, in that order.
            EXPECT_EQ(PresetCaption(c.facts, static_cast<PeriodChoice>(k)), c.captions[k])
                << "H=" << int{c.facts.hours_per_unit} << " preset " << k;
        }
    }
}

// Only a support byte whose top bits are 101 is taken as schedule data. With 0xA6 the unit reads
// as 6 hours and the three preset bytes are used as they are. Any other answer returns the
// previous facts unchanged.
TEST(EnclosureSettings, ScheduleFactsOnlyFromValidAnswers) {
    const ScheduleFacts previous{12, {2, 3, 4}};
    InfoRecord answer{};
    answer[info::kScheduleSupport] = 0xA6;
    answer[info::kPresets] = 4;
    answer[info::kPresets + 1] = 28;
    answer[info::kPresets + 2] = 120;
    EXPECT_EQ(ReadScheduleFacts(answer, previous), (ScheduleFacts{6, {4, 28, 120}}));
    answer[info::kScheduleSupport] = 0xC6;  // top bits not 101: not schedule data
    EXPECT_EQ(ReadScheduleFacts(answer, previous), previous);
}

// PeriodRequest returns no request when the wanted period equals the current byte. Otherwise it
// returns a request with the command's own code. For example, wanting the second preset (7) while
// 7 is set sends nothing, but wanting the third preset while 7 is set sends 0x75. A buzzer command
// never makes a period request.
TEST(EnclosureSettings, SamePeriodSendsNothing) {
    const ScheduleFacts facts{24, {1, 7, 30}};
    const struct {
        SettingsCommand wanted;
        std::uint8_t current;
        std::optional<std::uint8_t> code;
    } kCases[] = {
        {PresetCommand(PeriodChoice::kSecond, facts), 7, std::nullopt},
        {PresetCommand(PeriodChoice::kOff, facts), 0, std::nullopt},
        {UserPeriodCommand(9), 9, std::nullopt},
        {PresetCommand(PeriodChoice::kOff, facts), 7, 0x72},
        {PresetCommand(PeriodChoice::kThird, facts), 7, 0x75},
        {UserPeriodCommand(9), 7, 0x78},
        {BuzzerCommand(true), 0, std::nullopt},  // not a period
    };
    for (const auto& c : kCases) {
        const auto request = PeriodRequest(c.wanted, c.current);
        EXPECT_EQ(request ? std::optional(request->code) : std::nullopt, c.code)
            << "code " << int{c.wanted.code} << " current " << int{c.current};
    }
    // A user-period command carries three parameter bytes, with the period value in the middle.
    EXPECT_EQ(UserPeriodCommand(9).parameters, (std::array<std::uint8_t, 3>{0x02, 9, 0xDF}));
}

// Hours are matched against the presets before the user period is tried. So 30 × 24 hours with the
// user feature still becomes the third preset (0x75, value 30). With unit 6, 30 hours are 5 units,
// which is the third preset.
TEST(EnclosureSettings, PeriodCommandForHours) {
    constexpr std::uint8_t kSchedule = device::kFeatureSchedule;
    constexpr std::uint8_t kUser = device::kFeatureSchedule | device::kFeatureUserPeriod;
    const ScheduleFacts day{24, {1, 7, 30}};
    const ScheduleFacts six{6, {2, 4, 5}};
    const struct {
        unsigned hours;
        std::uint8_t features;
        ScheduleFacts facts;
        std::optional<std::array<std::uint8_t, 2>> code_and_value;
    } kCases[] = {
        {0, kSchedule, day, {{0x72, 0}}},
        {24, kSchedule, day, {{0x73, 1}}},
        {7 * 24, kSchedule, day, {{0x74, 7}}},
        {30 * 24, kUser, day, {{0x75, 30}}},
        {30, kSchedule, six, {{0x75, 5}}},
        {2 * 24, kUser, day, {{0x78, 2}}},
        {2 * 24, kSchedule, day, std::nullopt},  // no user period
        {36, kUser, day, std::nullopt},          // not a whole number of days
        {255 * 24, kUser, day, {{0x78, 255}}},
        {256 * 24, kUser, day, std::nullopt},  // does not fit one byte
        {24, kUser, {0, {1, 7, 30}}, std::nullopt},
    };
    for (const auto& c : kCases) {
        const auto command = PeriodCommandForHours(c.hours, c.features, c.facts);
        EXPECT_EQ(command ? std::optional(std::array{command->code, command->value}) : std::nullopt,
                  c.code_and_value)
            << c.hours << "h";
    }
    // The user-period limit is 255 × 24 = 6120 hours. With unit 6 the presets are 12 h, 24 h and
    // 30 h, written as "12h", "1d" and "1d6h".
    EXPECT_EQ(OfferedPeriods(kUser, day), "off, 1d, 7d, 30d, or any multiple of 24h up to 6120h");
    EXPECT_EQ(OfferedPeriods(kSchedule, six), "off, 12h, 1d, 1d6h");
}

// The drive number in a line is the position plus one. Hours of a day or more print as days with
// any remainder after a hyphen. For example, unit 6 with the third preset (5) is 30 hours,
// "1d-6h", and user value 26 with unit 1 is "1d-2h". Each line ends with ", " so the caller can
// add the stamp.
TEST(EnclosureSettings, LogLinesForEachCode) {
    const ScheduleFacts day{24, {1, 7, 30}};
    const ScheduleFacts six{6, {2, 4, 5}};
    const struct {
        SettingsCommand command;
        std::size_t position;
        std::uint8_t hours_per_unit;
        std::string line;
    } kCases[] = {
        {BuzzerCommand(true), 0, 24, "D1 Buzzer Mute(setted): ON, "},
        {BuzzerCommand(false), 1, 24, "D2 Buzzer Mute(setted): OFF, "},
        {PresetCommand(PeriodChoice::kOff, day), 0, 24, "D1 Backup Period(Setted): OFF, "},
        {PresetCommand(PeriodChoice::kFirst, day), 0, 24, "D1 Backup Period(Setted): 1d, "},
        {PresetCommand(PeriodChoice::kSecond, day), 1, 24, "D2 Backup Period(Setted): 7d, "},
        {PresetCommand(PeriodChoice::kThird, six), 0, 6, "D1 Backup Period(Setted): 1d-6h, "},
        {PresetCommand(PeriodChoice::kFirst, six), 0, 6, "D1 Backup Period(Setted): 12h, "},
        {UserPeriodCommand(9), 0, 24, "D1 Backup Period(Setted): 9d, "},
        {UserPeriodCommand(26), 0, 1, "D1 Backup Period(Setted): 1d-2h, "},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(SettingsLogLine(c.command, c.position, c.hours_per_unit), c.line);
    }
    // A user-period code whose first parameter is not the 0x02 that UserPeriodCommand writes gives
    // no log line.
    EXPECT_EQ(SettingsLogLine({0x78, 3, {0x33, 3, 0xDF}}, 0, 24), std::nullopt);
}

TEST(EnclosureSettings, ScheduleDisplayTexts) {
    // Builds a status sector with the period byte, a 16-bit count stored high byte first, a week
    // count, and the activity flags.
    const auto record = [](std::uint8_t period, std::uint16_t units, std::uint8_t weeks,
                           std::uint8_t activity = 0) {
        StatusSector r{};
        r[status::kScheduleInfo] = period;
        r[status::kScheduleInfo + 1] = static_cast<std::uint8_t>(units >> 8);
        r[status::kScheduleInfo + 2] = static_cast<std::uint8_t>(units);
        r[status::kScheduleInfo + 3] = weeks;
        r[status::kActivityFlags] = activity;
        return r;
    };
    const struct {
        StatusSector record;
        std::string wait;
    } kWaits[] = {
        {record(7, 0x0025, 0), " Wait to Backup in minutes : 7 (0d:0h:7m)"},
        {record(7, 0x0024, 0), " Wait to Backup in minutes : 6 (0d:0h:6m)"},
        {record(7, 0, 0), " Wait to Backup in minutes : 0"},
        {record(30, 6 * 61, 2), " Wait to Backup in minutes : 20221 (14d:1h:1m)"},
        {record(0, 0x0025, 0), " Wait to Backup in minutes :  (Backup off)"},
        {record(7, 0x0025, 0, 0x02), " Wait to Backup in minutes :  (Backing up...)"},
    };
    for (const auto& c : kWaits) {
        EXPECT_EQ(WaitToBackupText(c.record), c.wait);
    }
    EXPECT_EQ(BackupPeriodText(record(7, 0, 0), 24), "Schedule Backup Period(Setted): 7 days ");
    EXPECT_EQ(BackupPeriodText(record(1, 0, 0), 24), "Schedule Backup Period(Setted): 1 day ");
    // 5 units of 6 hours are 30 hours, which print as "1 day 6 hours". A whole number of days
    // prints with a trailing space instead of an hours part.
    EXPECT_EQ(BackupPeriodText(record(5, 0, 0), 6),
              "Schedule Backup Period(Setted): 1 day 6 hours");
    EXPECT_EQ(BackupPeriodText(record(1, 0, 0), 1), "Schedule Backup Period(Setted): 1 hour");
    EXPECT_EQ(BackupPeriodText(record(0, 0, 0), 24), "Schedule Backup Period(Setted): off");
}

// A user period needs both feature bits and a unit that divides a day. 0, 5 and 25 all fail that
// test.
TEST(EnclosureSettings, UserPeriodChoicesFitOneByte) {
    constexpr std::uint8_t kBoth = device::kFeatureSchedule | device::kFeatureUserPeriod;
    EXPECT_TRUE(UserPeriodAvailable(kBoth, 6));
    EXPECT_FALSE(UserPeriodAvailable(device::kFeatureSchedule, 6));
    EXPECT_FALSE(UserPeriodAvailable(kBoth, 0));   // no unit
    EXPECT_FALSE(UserPeriodAvailable(kBoth, 5));   // days and hours would not make whole units
    EXPECT_FALSE(UserPeriodAvailable(kBoth, 25));  // no unit fits in a day
    // The hour list steps through one day in whole units, so unit 6 gives 00, 06, 12 and 18.
    EXPECT_THAT(UserPeriodHours(6), ElementsAre("00", "06", "12", "18"));
    EXPECT_EQ(UserPeriodDays(24).size(), 31u);
    EXPECT_EQ(UserPeriodDays(6).size(), 31u);
    // One-hour units: 24 a day, so day 10 with 23 hours (263) would not fit.
    EXPECT_EQ(UserPeriodDays(1).back(), "09");
    EXPECT_EQ(UserPeriodDays(2).back(), "20");
    // For every unit that divides a day, the last day with the last hour step must still fit in
    // one byte.
    for (const std::uint8_t h : {1, 2, 3, 4, 6, 8, 12, 24}) {
        const auto days = UserPeriodDays(h);
        const auto hours = UserPeriodHours(h);
        EXPECT_LE(UserPeriodUnits(h, days.size() - 1, hours.size() - 1), 255u) << int{h};
    }
    // 2 days of 4 six-hour units, plus 3 more units, make 11. UserPeriodIndexes turns 11 back into
    // the day and hour indexes {2, 3}. A unit of 0 gives {0, 0}.
    EXPECT_EQ(UserPeriodUnits(6, 2, 3), 11u);
    EXPECT_EQ(UserPeriodIndexes(6, 11), (std::array<std::size_t, 2>{2, 3}));
    EXPECT_EQ(UserPeriodIndexes(0, 11), (std::array<std::size_t, 2>{0, 0}));
}

}  // namespace
}  // namespace raid::model
