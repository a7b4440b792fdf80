// Scenario files: the built-in default, every example, and files with errors, each refused
// with a message that names the file, the field and what was expected.
#include "sim/scenario.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim_test_bench.hpp"

namespace raid::sim {
namespace {

// Directory of the example scenario files, from the RAID_EXAMPLES_DIR macro, which must be defined
// when this file is compiled; EveryExampleLoads walks it and the other tests append "/" and a file
// name to it.
const std::string kExamples = RAID_EXAMPLES_DIR;

TEST(SimScenario, DefaultIsASystemDiskAndOneHealthyMirror) {
    // The expected default has disk 0 plain and disk 1 an enclosure in mirroring mode, framed by
    // marker pair 0, with the buzzer enabled, a schedule of 24-hour steps with presets 1, 7 and 30
    // and period 0, and no timeline.
    const Scenario scenario = DefaultScenario();
    ASSERT_EQ(scenario.disks.size(), 2u);
    EXPECT_FALSE(scenario.disks[0].enclosure.has_value());
    ASSERT_TRUE(scenario.disks[1].enclosure.has_value());
    const EnclosureState& enclosure = *scenario.disks[1].enclosure;
    EXPECT_EQ(enclosure.mode, kModeMirroring);
    EXPECT_EQ(enclosure.marker_pair, 0);
    EXPECT_EQ(enclosure.buzzer, kBuzzerEnabled);
    ASSERT_TRUE(enclosure.schedule.has_value());
    EXPECT_EQ(enclosure.schedule->step_hours, 24);
    EXPECT_EQ(enclosure.schedule->presets, (std::array<std::uint8_t, 3>{1, 7, 30}));
    EXPECT_EQ(enclosure.schedule->period, 0);
    // Each drive of the default enclosure must be in service and carry a non-empty model and SMART
    // list.
    for (const DriveState& drive : enclosure.drives) {
        EXPECT_EQ(drive.state_code, kDriveInService);
        EXPECT_FALSE(drive.model.empty());
        EXPECT_FALSE(drive.smart.empty());
    }
    // The two drives need different serials, and the volume is exactly as large as drive 0.
    EXPECT_NE(enclosure.drives[0].serial, enclosure.drives[1].serial);
    EXPECT_EQ(enclosure.volume_capacity, enclosure.drives[0].capacity);
    EXPECT_TRUE(scenario.timeline.empty());
}

// A file that states only the disks gets the same enclosure as the default.
TEST(SimScenario, LeftOutFieldsTakeTheDefaults) {
    // Each disk gives only its drive number and type, so every other field has to come from the
    // defaults.
    const Scenario parsed = ParseScenario(
        R"({"disks": [{"drive": 0, "type": "plain"}, {"drive": 1, "type": "enclosure"}]})",
        "minimal.json");
    // The description is cleared before comparing, because a file without a description field
    // parses to an empty one.
    Scenario expected = DefaultScenario();
    expected.description.clear();
    EXPECT_EQ(parsed, expected);
}

TEST(SimScenario, EveryExampleLoads) {
    std::size_t count = 0;
    // Only files ending in .json count; anything else in the directory is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        ++count;
        Scenario scenario;
        // Each example must load without throwing and must have a description and at least one
        // disk.
        ASSERT_NO_THROW(scenario = LoadScenarioFile(entry.path())) << entry.path();
        EXPECT_FALSE(scenario.description.empty()) << entry.path();
        EXPECT_FALSE(scenario.disks.empty()) << entry.path();
    }
    // Without this floor, a wrong or empty directory would pass, because the loop would check
    // nothing.
    EXPECT_GE(count, 6u);
}

TEST(SimScenario, ExamplesSayWhatTheirNamesPromise) {
    const auto load = [](const char* name) { return LoadScenarioFile(kExamples + "/" + name); };
    EXPECT_EQ(load("degraded.json").disks[1].enclosure->drives[1].state_code, kDriveFailed);
    EXPECT_EQ(load("rebuilding.json").disks[1].enclosure->rebuild.status, kRebuildRunning);
    const Scenario two = load("two-enclosures.json");
    // Both lookups are asserted non-null before the dereferences that follow; the enclosure on
    // drive 3 is expected to use marker pair 1.
    ASSERT_NE(two.FindDisk(1), nullptr);
    ASSERT_NE(two.FindDisk(3), nullptr);
    EXPECT_TRUE(two.FindDisk(1)->enclosure && two.FindDisk(3)->enclosure);
    EXPECT_EQ(two.FindDisk(3)->enclosure->marker_pair, 1);
    EXPECT_TRUE(load("silent-controller.json").disks[1].faults.silent);
    EXPECT_EQ(load("timeline.json").timeline.size(), 5u);
    for (const DiskState& disk : load("no-enclosure.json").disks) {
        EXPECT_FALSE(disk.enclosure.has_value());
    }
}

TEST(SimScenario, FieldsOfEveryKindAreRead) {
    // One enclosure disk uses every kind of field: booleans, nested objects, named and numeric
    // enumerations, byte lists for texts, null for an optional, and a timeline given out of time
    // order.
    const Scenario scenario = ParseScenario(R"({
        "disks": [{
            "drive": 4, "type": "enclosure", "plugged": false,
            "inquiry": {"vendor": "V", "product": "P", "revision": "R"},
            "mode": 7, "firmware": [1, 2, 3, 4, 5, 6, 7, 8], "capabilities": null,
            "buzzer": "muted", "schedule": {"step_hours": 6, "presets": [2, 4, 8], "period": 4},
            "model": [233, 1, 32],
            "drives": [{"state": 18, "smart": [{"id": 194, "raw": 40, "threshold": 9}],
                        "serial": [255, 128]},
                       {"state": "absent", "sector_format": 16384}],
            "faults": {"open_fails": true, "fail_reads": {"from": 9, "count": 3},
                       "silent": true, "damaged_marker": {"marker": "B", "byte": 2},
                       "mixed_markers": true, "forced_status": {"status": 192, "command": 23},
                       "reply_delay_polls": 2, "reply_delay_ms": 300,
                       "flash_reads_without_data": {"from": 4, "count": 2},
                       "silent_after_flash_commands": 300,
                       "flash_program_fails": {"address": 4096, "length": 128, "times": 2,
                                               "status": 224},
                       "flash_erase_fails": {"address": 0, "length": 1},
                       "flash_stuck_bits": {"address": 256, "length": 3, "mask": 128},
                       "flash_altered_reads": {"address": 512, "length": 4}},
            "flash": {"image_size": 1048576, "size": 1048576}
        }],
        "timeline": [{"at_ms": 5, "disk": 4, "faults": {}, "plugged": true},
                     {"at_ms": 1, "disk": 4, "drive": {"index": 1, "state": "inserted"}}]
    })",
                                            "kinds.json");
    const DiskState& disk = scenario.disks[0];
    EXPECT_FALSE(disk.plugged);
    EXPECT_EQ(disk.inquiry, (InquiryText{"V", "P", "R"}));
    const EnclosureState& enclosure = *disk.enclosure;
    EXPECT_EQ(enclosure.mode, 7);
    EXPECT_EQ(enclosure.firmware, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    // With firmware bytes 1 to 8, the code version is expected to be 0x01020304, the first four
    // bytes in order.
    EXPECT_EQ(enclosure.flash.code_version, 0x01020304u);  // the image matches the firmware
    // A null in the file leaves the optional empty, and "muted" is read as a named value.
    EXPECT_FALSE(enclosure.capabilities.has_value());
    EXPECT_EQ(enclosure.buzzer, kBuzzerMuted);
    EXPECT_EQ(enclosure.schedule->presets, (std::array<std::uint8_t, 3>{2, 4, 8}));
    // The byte list [233, 1, 32] becomes 0xE9, 0x01 and a space, since 32 is the ASCII space.
    EXPECT_EQ(enclosure.model, "\xE9\x01 ");  // texts may be given byte by byte
    EXPECT_EQ(enclosure.drives[0].serial, "\xFF\x80");
    // A state given as a number is taken as is; 18 is expected to equal kDriveRebuildFailed.
    EXPECT_EQ(enclosure.drives[0].state_code, kDriveRebuildFailed);
    // Only id, raw and threshold are given (194, 40, 9); the three other members come out as 0,
    // 100 and 100.
    EXPECT_EQ(enclosure.drives[0].smart, (std::vector<SmartAttribute>{{194, 0, 100, 100, 40, 9}}));
    EXPECT_EQ(enclosure.drives[1].sector_format, 0x4000);
    // The expected faults are built from defaults, with decimal file values shown in hex: status
    // 192 is 0xC0, command 23 is 0x17, program-fail status 224 is 0xE0 and mask 128 is 0x80.
    Faults faults;
    faults.open_fails = true;
    faults.fail_reads_from = 9;
    faults.fail_reads_count = 3;
    faults.silent = true;
    faults.damaged_marker = DamagedMarker::kB;
    faults.damaged_byte = 2;
    faults.mixed_markers = true;
    faults.forced_status = 0xC0;
    faults.forced_status_command = 0x17;
    faults.reply_delay_polls = 2;
    faults.reply_delay_ms = 300;
    faults.flash_no_data_from = 4;
    faults.flash_no_data_count = 2;
    faults.silent_after_flash_commands = 300;
    faults.flash_program_fails = {{4096, 128}, 2, 0xE0};
    // For erase fails and altered reads the file gives only a range, so only that member differs
    // from the default.
    faults.flash_erase_fails.range = {0, 1};
    faults.flash_stuck_bits = {{256, 3}, 0x80};
    faults.flash_altered_reads.range = {512, 4};
    EXPECT_EQ(disk.faults, faults);
    EXPECT_EQ(enclosure.flash.size, 1024u * 1024);  // read before the image size it bounds
    EXPECT_EQ(enclosure.flash.image_size, 1024u * 1024);
    // The timeline comes out in time order.
    ASSERT_EQ(scenario.timeline.size(), 2u);
    EXPECT_EQ(scenario.timeline[0].at_ms, 1u);
    EXPECT_EQ(scenario.timeline[0].change.drive->state_code, kDriveInserted);
    EXPECT_EQ(scenario.timeline[1].change.faults, Faults{});
}

// A list of `count` byte values, as a text field may be given.
std::string ByteList(int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) {
        list += i == 0 ? "65" : ", 65";
    }
    return list + "]";
}

TEST(SimScenario, ErrorsNameTheFileTheFieldAndWhatWasExpected) {
    constexpr const char* kEnclosure = R"("drive": 1, "type": "enclosure")";
    // Wraps extra fields into one enclosure disk on drive 1, so each case tests a single bad
    // field.
    const auto disk = [&](const std::string& fields) {
        return R"({"disks": [{)" + std::string(kEnclosure) + ", " + fields + "}]}";
    };
    struct Case {
        std::string text;
        // Compared as a prefix, so longer messages, such as the full list of known fields, still
        // match.
        std::string message;  // the whole message after "x.json: "
    };
    // The first text has 11 characters, so the parse error lies at byte 12, just past its end.
    // Some bounds come from other fields: image_size is capped at 524288 when no flash size is
    // given, and position is capped by total. A finite number such as 1e308 or 2^64 gets the
    // ordinary range message; only numbers beyond a double, such as 1e400, get "out of range".
    const Case cases[] = {
        {R"({"disks": [)", "not valid JSON (byte 12): parse error at line 1, column 12"},
        {R"([1, 2])", "expected an object"},
        {R"({"disk": []})", R"(disk: unknown field; expected one of "description", "disks" )"
                            R"(or "timeline")"},
        {R"({"timeline": []})", "disks: missing; expected a list of disks"},
        {disk(R"("mode": "raid5")"), R"(disks[0].mode: expected one of "striping", )"
                                     R"("mirroring", "jbod", "bypass" or a number 0-255)"},
        {disk(R"("fan_rpm": "fast")"), "disks[0].fan_rpm: expected a whole number 0-65535"},
        {disk(R"("fan_rpm": 2000.5)"), "disks[0].fan_rpm: expected a whole number 0-65535"},
        {disk(R"("temperature": -3)"), "disks[0].temperature: expected a whole number 0-255"},
        {disk(R"("fan_rmp": 2000)"), "disks[0].fan_rmp: unknown field; expected one of"},
        {disk(R"("drives": [{}, {"state": "sleeping"}])"),
         R"(disks[0].drives[1].state: expected one of "in_service", "rebuilding", "inserted", )"
         R"("failed", "rebuild_failed", "absent" or a number 0-255)"},
        {disk(R"("drives": [{}])"),
         "disks[0].drives: expected a list of 2 drives (controller ports 0 and 1)"},
        {disk(R"("drives": [{"model": ")" + std::string(41, 'M') + R"("}, {}])"),
         "disks[0].drives[0].model: expected a text of printable ASCII, at most 40 characters"},
        {disk(R"("drives": [{"serial": [1, 256]}, {}])"),
         "disks[0].drives[0].serial[1]: expected a whole number 0-255"},
        {disk(R"("model": )" + ByteList(41)),
         "disks[0].model: expected a list of at most 40 numbers 0-255"},
        {disk(R"("drives": [{"smart": [{"value": 5}]}, {}])"),
         "disks[0].drives[0].smart[0].id: missing; expected an attribute id 1-255"},
        {disk(R"("schedule": {"step_hours": 32})"),
         "disks[0].schedule.step_hours: expected a whole number 1-31"},
        {disk(R"("firmware": [1, 2, 3])"), "disks[0].firmware: expected a list of 8 numbers"},
        {disk(R"("faults": {"damaged_marker": {"marker": "C"}})"),
         R"(disks[0].faults.damaged_marker.marker: expected one of "A" or "B")"},
        {disk(R"("flash": {"size": 98304})"),
         "disks[0].flash.size: expected a power of two from 65536 (64 KiB) to 8388608 (8 MiB)"},
        {disk(R"("flash": {"image_size": 524289})"),
         "disks[0].flash.image_size: expected a whole number 0-524288"},
        {disk(R"("faults": {"flash_program_fails": {"length": 128}})"),
         "disks[0].faults.flash_program_fails.address: missing; expected the first flash "
         "address of the range"},
        {disk(R"("faults": {"flash_stuck_bits": {"address": 0, "length": 1, "mask": 0}})"),
         "disks[0].faults.flash_stuck_bits.mask: expected a whole number 1-255"},
        {disk(R"("rebuild": {"position": 11, "total": 10})"),
         "disks[0].rebuild.position: expected a whole number 0-10"},
        {R"({"disks": [{"drive": 12, "type": "plain"}]})",
         "disks[0].drive: expected a whole number 0-9"},
        // Numbers beyond a double's range, or beyond any whole number, wherever they stand.
        {R"({"disks": [{"drive": 1e400, "type": "plain"}]})",
         "disks[0].drive: the number 1e400 is out of range"},
        {disk(R"("drives": [{}, {"capacity": -1E+400}])"),
         "disks[0].drives[1].capacity: the number -1E+400 is out of range"},
        {disk(R"("firmware": [1, 2, 1e999, 4, 5, 6, 7, 8])"),
         "disks[0].firmware[2]: the number 1e999 is out of range"},
        {R"({"disks": [], "timeline": [{"disk": 1, "at_ms": 1e400}]})",
         "timeline[0].at_ms: the number 1e400 is out of range"},
        {"1e400", "the number 1e400 is out of range"},
        {R"({"disks": [{"drive": 18446744073709551616, "type": "plain"}]})",
         "disks[0].drive: expected a whole number 0-9"},
        {disk(R"("fan_rpm": 1e308)"), "disks[0].fan_rpm: expected a whole number 0-65535"},
        {R"({"disks": [{"drive": 1}]})",
         R"(disks[0].type: missing; expected "plain" or "enclosure")"},
        {R"({"disks": [{"drive": 0, "type": "plain", "mode": "jbod"}]})",
         "disks[0].mode: only an enclosure disk has this field"},
        {R"({"disks": [{"drive": 2, "type": "plain"}, {"drive": 2, "type": "plain"}]})",
         "disks[1].drive: physical drive 2 is already used by disks[0]"},
        {R"({"disks": [], "timeline": [{"at_ms": 5, "disk": 3, "plugged": false}]})",
         "timeline[0].disk: expected the physical drive number of a listed disk"},
        {R"({"disks": [{"drive": 0, "type": "plain"}],
             "timeline": [{"at_ms": 5, "disk": 0, "temperature": 80}]})",
         "timeline[0].temperature: only an enclosure disk has this field"},
        {R"({"disks": [{"drive": 0, "type": "plain"}],
             "timeline": [{"at_ms": 5, "disk": 0, "note": "nothing"}]})",
         "timeline[0]: expected at least one change"},
    };
    // Each case must throw ScenarioError; a text that parses is reported as a failure, and any
    // other exception type escapes and fails the test.
    for (const Case& c : cases) {
        try {
            ParseScenario(c.text, "x.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ScenarioError& error) {
            const std::string message = error.what();
            // rfind from position 0 can only match at the start, so this checks that the message
            // begins with the file name followed by the expected text.
            EXPECT_EQ(message.rfind("x.json: " + c.message, 0), 0u)
                << "message: " << message << "\nexpected to begin with: x.json: " << c.message;
        }
    }
}

TEST(SimScenario, MissingFileIsNamed) {
    try {
        LoadScenarioFile(kExamples + "/no-such-scenario.json");
        ADD_FAILURE() << "a missing file was loaded";
    } catch (const ScenarioError& error) {
        // The message is searched anywhere rather than at its start, because the path given
        // includes the examples directory before the file name.
        EXPECT_NE(std::string(error.what()).find("no-such-scenario.json: cannot be read"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace raid::sim
