/*
 * Turns the JSON text of a scenario into a Scenario, checking every field and naming the file and
 * the field path in each error. ParseScenario parses the text with nlohmann::json while
 * DocumentPosition follows the path, so errors raised by the JSON reader itself also name a field.
 * ParseRoot then walks the document through tables of FieldRule entries, one table per structure,
 * where each entry holds a function that reads one key into its target. ReadObject refuses unknown
 * keys and ReadFields reads the known ones in table order, an order that later rules depend on.
 * Disks are read before the timeline so that each event can be checked against the listed disks,
 * and the timeline is sorted by time at the end.
 */
#include "sim/scenario.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/byte_fields.hpp"

namespace raid::sim {
namespace {

using nlohmann::json;

// Length limits of the controller's and the INQUIRY text fields. They are counted in bytes, which
// equal characters because only printable ASCII or single bytes are taken.
constexpr std::size_t kModelLength = 40;
constexpr std::size_t kSerialLength = 20;
constexpr std::size_t kFirmwareLength = 8;
constexpr std::size_t kVendorLength = 8;
constexpr std::size_t kProductLength = 16;
constexpr std::size_t kRevisionLength = 4;
constexpr std::uint64_t kMaxStepHours = 31;
// That is 154,224,000,000 ms.
constexpr std::uint64_t kMaxTimeLeftMs = 255ULL * 7 * 24 * 3600 * 1000;  // 255 weeks
constexpr std::uint64_t kMaxEventTimeMs = 1ULL << 40;
constexpr std::uint64_t kMaxDelayPolls = 1'000'000;
// Bounds both read numbers and read counts, and also the number of flash commands a disk answers
// before it goes silent.
constexpr std::uint64_t kMaxReadNumber = 1ULL << 40;

// One name a file may use for a byte value; each table below lists the names accepted for one
// field.
struct Choice {
    std::string_view name;
    std::uint8_t value;
};

constexpr Choice kModes[] = {{"striping", kModeStriping},
                             {"mirroring", kModeMirroring},
                             {"jbod", kModeJbod},
                             {"bypass", kModeBypass}};
constexpr Choice kDriveStates[] = {{"in_service", kDriveInService},
                                   {"rebuilding", kDriveRebuildTarget},
                                   {"inserted", kDriveInserted},
                                   {"failed", kDriveFailed},
                                   {"rebuild_failed", kDriveRebuildFailed},
                                   {"absent", kDriveAbsent}};
constexpr Choice kBuzzers[] = {
    {"enabled", kBuzzerEnabled}, {"muted", kBuzzerMuted}, {"none", kBuzzerNone}};
constexpr Choice kRebuildStatuses[] = {
    {"none", kRebuildNone}, {"rebuilding", kRebuildRunning}, {"failed", kRebuildFailed}};
// These values only choose between DamagedMarker::kA and kB when a damaged marker is read; they
// are never stored.
constexpr Choice kMarkers[] = {{"A", 1}, {"B", 2}};
constexpr Choice kSettingsHandlings[] = {
    {"applied", static_cast<std::uint8_t>(SettingsHandling::kApplied)},
    {"refused", static_cast<std::uint8_t>(SettingsHandling::kRefused)},
    {"ignored", static_cast<std::uint8_t>(SettingsHandling::kIgnored)}};
// Type value 1 gives the disk an enclosure; 0 leaves it plain.
constexpr Choice kDiskTypes[] = {{"plain", 0}, {"enclosure", 1}};
constexpr Choice kBuses[] = {{"usb", static_cast<std::uint8_t>(device::DiskBus::kUsb)},
                             {"sata", static_cast<std::uint8_t>(device::DiskBus::kSata)},
                             {"nvme", static_cast<std::uint8_t>(device::DiskBus::kNvme)},
                             {"virtual", static_cast<std::uint8_t>(device::DiskBus::kVirtual)},
                             {"unknown", static_cast<std::uint8_t>(device::DiskBus::kUnknown)}};

using Names = std::span<const std::string_view>;

bool Contains(Names list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// "a", "b" or "c"
std::string Alternatives(Names names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The last pair is joined by " or " and the earlier ones by ", "; a single name stands
            // alone.
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += Quoted(names[i]);
    }
    return text;
}

// Field("disks[0]", "faults") gives "disks[0].faults"; an empty path gives the bare key, as at the
// top level of the file.
std::string Field(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Element("disks", 2) gives "disks[2]".
std::string Element(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Reads the values of one scenario file, naming the file and the field in every error.
class Reader {
  public:
    explicit Reader(std::string name) : name_(std::move(name)) {}

    // Every parse error passes through here. The message is "name: path: what", or "name: what"
    // when the error concerns the whole document.
    [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
        throw ScenarioError(name_ + ": " + (path.empty() ? "" : path + ": ") + what);
    }

    void RequireObject(const json& value, const std::string& path) const {
        if (!value.is_object()) {
            Fail(path, "expected an object");
        }
    }

    // Every key of `object` must be one of `allowed`.
    void CheckFields(const json& object, const std::string& path, Names allowed) const {
        // The object check comes first so that items() runs only on an object.
        RequireObject(object, path);
        for (const auto& [key, value] : object.items()) {
            if (!Contains(allowed, key)) {
                Fail(Field(path, key), "unknown field; expected one of " + Alternatives(allowed));
            }
        }
    }

    // Returns a reference into the document. A missing key throws, so the caller never sees end().
    const json& Required(const json& object, const std::string& path, std::string_view key,
                         const std::string& expected) const {
        const auto it = object.find(key);
        if (it == object.end()) {
            Fail(Field(path, key), "missing; expected " + expected);
        }
        return *it;
    }

    // Only integers stored as unsigned and lying within [min, max] pass. Negative integers,
    // fractions, booleans and texts all get the same message: -1 for a range of 0-9 gives
    // "expected a whole number 0-9".
    std::uint64_t Unsigned(const json& value, const std::string& path, std::uint64_t min,
                           std::uint64_t max) const {
        const std::string expected =
            "expected a whole number " + std::to_string(min) + "-" + std::to_string(max);
        if (!value.is_number_integer()) {
            Fail(path, expected);
        }
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number >= min && number <= max) {
                return number;
            }
        }
        Fail(path, expected);
    }

    template <typename T>
    T Number(const json& value, const std::string& path, std::uint64_t min = 0,
             std::uint64_t max = std::numeric_limits<T>::max()) const {
        // The default max is the largest value of T, so the cast cannot truncate;
        // Number<std::uint8_t> accepts 0-255.
        return static_cast<T>(Unsigned(value, path, min, max));
    }

    bool Bool(const json& value, const std::string& path) const {
        if (!value.is_boolean()) {
            Fail(path, "expected true or false");
        }
        return value.get<bool>();
    }

    // Printable ASCII, as the controller's text fields hold it.
    std::string Text(const json& value, const std::string& path, std::size_t max_length) const {
        const std::string expected = "expected a text of printable ASCII, at most " +
                                     std::to_string(max_length) + " characters";
        if (!value.is_string()) {
            Fail(path, expected);
        }
        const auto& text = value.get_ref<const std::string&>();
        // Bytes 0x20-0x7E only, so control characters and any byte of a multi-byte UTF-8 letter
        // are refused.
        const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
        });
        if (!printable || text.size() > max_length) {
            Fail(path, expected);
        }
        return text;
    }

    // A text field of the controller: printable ASCII, or a list of bytes sent as they stand
    // (for enclosures whose texts carry control characters or Latin-1 letters).
    std::string TextOrBytes(const json& value, const std::string& path,
                            std::size_t max_length) const {
        // Only a list takes the byte path. A number or any other non-list value is judged as a
        // text and gets the text message.
        if (!value.is_array()) {
            return Text(value, path, max_length);
        }
        // The length is checked before any element is read.
        if (value.size() > max_length) {
            Fail(path,
                 "expected a list of at most " + std::to_string(max_length) + " numbers 0-255");
        }
        std::string bytes;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Each entry must be 0-255, and an error names the element, such as
            // "disks[1].drives[0].model[3]".
            bytes.push_back(static_cast<char>(Number<std::uint8_t>(value[i], Element(path, i))));
        }
        return bytes;
    }

    // Any string, with no limit on length or characters; used for the description and event notes.
    std::string AnyText(const json& value, const std::string& path) const {
        if (!value.is_string()) {
            Fail(path, "expected a text");
        }
        return value.get<std::string>();
    }

    template <std::size_t N>
    std::uint8_t OneOf(const json& value, const std::string& path, const Choice (&choices)[N],
                       bool number_allowed) const {
        if (value.is_string()) {
            for (const Choice& choice : choices) {
                // Names match exactly, case included.
                if (value.get_ref<const std::string&>() == choice.name) {
                    return choice.value;
                }
            }
        } else if (number_allowed && value.is_number_unsigned() &&
                   value.get<std::uint64_t>() <= 0xFF) {
            // A raw byte is taken without checking it against the named values, so a file can give
            // codes that have no name.
            return static_cast<std::uint8_t>(value.get<std::uint64_t>());
        }
        // With numbers allowed, every name is joined by ", " and the list ends with " or a number
        // 0-255", as in "\"enabled\", \"muted\", \"none\" or a number 0-255". Without numbers the
        // last two names are joined by " or ".
        std::string expected = "expected one of ";
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0) {
                expected += i + 1 == N && !number_allowed ? " or " : ", ";
            }
            expected += Quoted(choices[i].name);
        }
        if (number_allowed) {
            expected += " or a number 0-255";
        }
        Fail(path, expected);
    }

    template <std::size_t N>
    std::array<std::uint8_t, N> Bytes(const json& value, const std::string& path) const {
        const std::string expected = "expected a list of " + std::to_string(N) + " numbers 0-255";
        // The list must have exactly N entries; both shorter and longer lists are refused.
        if (!value.is_array() || value.size() != N) {
            Fail(path, expected);
        }
        std::array<std::uint8_t, N> bytes{};
        for (std::size_t i = 0; i < N; ++i) {
            bytes[i] = Number<std::uint8_t>(value[i], Element(path, i));
        }
        return bytes;
    }

    // Calls read(value, path) for the field `key` when `object` has it.
    template <typename Read>
    void Optional(const json& object, const std::string& path, std::string_view key,
                  Read&& read) const {
        const auto it = object.find(key);
        if (it != object.end()) {
            read(*it, Field(path, key));
        }
    }

  private:
    std::string name_;
};

using In = const Reader&;
using Value = const json&;
using Path = const std::string&;

// One field of a structure of the file: its name, and how its value is read into the structure
// being filled. A field with a `missing` text is required; the text says what it holds.
template <typename Target>
struct FieldRule {
    std::string_view name;
    // A plain function pointer, so the captureless lambdas convert to it and the rule tables can
    // be constexpr.
    void (*read)(In in, Value value, Path path, Target& target);
    // A non-empty text makes the field required; it follows "missing; expected" in the error.
    std::string_view missing = {};
    bool enclosure_only = false;  // a timeline change that only an enclosure disk takes
};

template <typename Rules>
std::vector<std::string_view> NamesOf(const Rules& rules,
                                      std::vector<std::string_view> names = {}) {
    // Appends to `names`, so names passed in come first. That is how the disk's key fields are
    // listed before its other fields.
    for (const auto& rule : rules) {
        names.push_back(rule.name);
    }
    return names;
}

// Reads every field of `rules` that `object` has, in the order of the rules.
template <typename Rules, typename Target>
void ReadFields(In in, Value object, Path path, const Rules& rules, Target& target) {
    for (const auto& rule : rules) {
        // Required throws on a missing key before read is called.
        if (!rule.missing.empty()) {
            rule.read(in, in.Required(object, path, rule.name, std::string(rule.missing)),
                      Field(path, rule.name), target);
        } else {
            // Optional builds the child path itself and calls the lambda only when the key exists.
            in.Optional(object, path, rule.name,
                        [&](Value v, Path p) { rule.read(in, v, p, target); });
        }
    }
}

// Reads a structure whose every field is one of `rules`; any other field is refused.
template <typename Rules, typename Target>
void ReadObject(In in, Value object, Path path, const Rules& rules, Target& target) {
    // All keys are checked before any is read, so an unknown key is reported even when a known
    // field after it is also bad.
    in.CheckFields(object, path, NamesOf(rules));
    ReadFields(in, object, path, rules, target);
}

constexpr FieldRule<InquiryText> kInquiryRules[] = {
    {"vendor",
     [](In in, Value v, Path p, InquiryText& t) { t.vendor = in.Text(v, p, kVendorLength); }},
    {"product",
     [](In in, Value v, Path p, InquiryText& t) { t.product = in.Text(v, p, kProductLength); }},
    {"revision",
     [](In in, Value v, Path p, InquiryText& t) { t.revision = in.Text(v, p, kRevisionLength); }},
};

// {"from": N, "count": K}: the reads numbered N to N+K-1, counted from 1.
struct ReadRange {
    std::uint64_t from = 0;
    std::uint64_t count = 0;
};
// "from" is required; "count" may be left out, and then it keeps the value it had.
constexpr FieldRule<ReadRange> kReadRangeRules[] = {
    {"from",
     [](In in, Value v, Path p, ReadRange& r) { r.from = in.Unsigned(v, p, 1, kMaxReadNumber); },
     "the number of the first failing read, from 1"},
    {"count",
     [](In in, Value v, Path p, ReadRange& r) { r.count = in.Unsigned(v, p, 1, kMaxReadNumber); }},
};

void ReadRangeInto(In in, Value object, Path path, std::uint64_t& from, std::uint64_t& count) {
    // Seeded with the current values, so an omitted count keeps what the Faults object already
    // holds.
    ReadRange range{from, count};
    ReadObject(in, object, path, kReadRangeRules, range);
    from = range.from;
    count = range.count;
}

constexpr FieldRule<Faults> kDamagedMarkerRules[] = {
    {"marker",
     [](In in, Value v, Path p, Faults& f) {
         // "A" maps to value 1, which gives kA; "B" gives kB.
         f.damaged_marker =
             in.OneOf(v, p, kMarkers, false) == 1 ? DamagedMarker::kA : DamagedMarker::kB;
     },
     R"("A" or "B")"},
    {"byte", [](In in, Value v, Path p,
                Faults& f) { f.damaged_byte = in.Number<std::uint8_t>(v, p, 0, 15); }},
};

constexpr FieldRule<Faults> kForcedStatusRules[] = {
    {"status",
     [](In in, Value v, Path p, Faults& f) { f.forced_status = in.Number<std::uint8_t>(v, p); },
     "a status byte 0-255"},
    {"command", [](In in, Value v, Path p,
                   Faults& f) { f.forced_status_command = in.Number<std::uint8_t>(v, p); }},
};

// The highest address of the largest flash, so an address fits any permitted flash size.
constexpr std::uint64_t kMaxFlashAddress = SimFlash::kMaxSize - 1;

// {"address": A, "length": L}: flash bytes A to A+L-1.
constexpr FieldRule<FlashRange> kFlashRangeRules[] = {
    {"address",
     [](In in, Value v, Path p, FlashRange& r) {
         r.address = in.Number<std::uint32_t>(v, p, 0, kMaxFlashAddress);
     },
     "the first flash address of the range"},
    {"length",
     [](In in, Value v, Path p, FlashRange& r) {
         // A range holds 1 byte up to the largest flash size; a length of 0 is refused.
         r.length = in.Number<std::uint32_t>(v, p, 1, SimFlash::kMaxSize);
     },
     "the number of bytes of the range"},
};

// A flash command fault: the range's fields, the times it fails and the status it answers.
constexpr FieldRule<FlashCommandFault> kFlashCommandFaultRules[] = {
    {"address",
     [](In in, Value v, Path p, FlashCommandFault& f) {
         // Reuses the flash range readers, so the limits and messages of address and length match
         // a plain flash range.
         kFlashRangeRules[0].read(in, v, p, f.range);
     },
     "the first flash address of the range"},
    {"length",
     [](In in, Value v, Path p, FlashCommandFault& f) {
         kFlashRangeRules[1].read(in, v, p, f.range);
     },
     "the number of bytes of the range"},
    {"times",
     [](In in, Value v, Path p, FlashCommandFault& f) {
         f.times = in.Number<std::uint32_t>(v, p, 1, std::numeric_limits<std::uint32_t>::max());
     }},
    {"status", [](In in, Value v, Path p,
                  FlashCommandFault& f) { f.status = in.Number<std::uint8_t>(v, p); }},
};

constexpr FieldRule<FlashBitsFault> kFlashBitsFaultRules[] = {
    {"address",
     [](In in, Value v, Path p, FlashBitsFault& f) { kFlashRangeRules[0].read(in, v, p, f.range); },
     "the first flash address of the range"},
    {"length",
     [](In in, Value v, Path p, FlashBitsFault& f) { kFlashRangeRules[1].read(in, v, p, f.range); },
     "the number of bytes of the range"},
    {"mask", [](In in, Value v, Path p,
                FlashBitsFault& f) { f.mask = in.Number<std::uint8_t>(v, p, 1, 0xFF); }},
};

constexpr FieldRule<AtaFault> kAtaFaultRules[] = {
    {"feature",
     [](In in, Value v, Path p, AtaFault& f) {
         // Any byte is read first, then it must be one of the three commands named in the message.
         f.feature = in.Number<std::uint8_t>(v, p);
         if (f.feature != wire::kAtaIdentify && f.feature != wire::kSmartReadData &&
             f.feature != wire::kSmartReadThresholds) {
             in.Fail(p, "236 (0xEC IDENTIFY), 208 (0xD0 SMART data) or 209 (0xD1 thresholds)");
         }
     },
     "236 (0xEC IDENTIFY), 208 (0xD0 SMART data) or 209 (0xD1 thresholds)"},
    {"part", [](In in, Value v, Path p,
                AtaFault& f) { f.part = in.Number<std::uint8_t>(v, p, 0, wire::kAtaParts); }},
    {"times",
     [](In in, Value v, Path p, AtaFault& f) {
         f.times = in.Number<std::uint32_t>(v, p, 1, std::numeric_limits<std::uint32_t>::max());
     }},
    {"status",
     [](In in, Value v, Path p, AtaFault& f) { f.status = in.Number<std::uint8_t>(v, p); }},
    {"echo", [](In in, Value v, Path p, AtaFault& f) { f.echo = in.Number<std::uint16_t>(v, p); }},
};

// One instantiation per Faults member gives an ordinary function that fits a rule's function
// pointer, so the three command faults share one reader.
template <FlashCommandFault Faults::*Member>
void ReadFlashCommandFault(In in, Value v, Path p, Faults& f) {
    ReadObject(in, v, p, kFlashCommandFaultRules, f.*Member);
}

template <FlashBitsFault Faults::*Member>
void ReadFlashBitsFault(In in, Value v, Path p, Faults& f) {
    ReadObject(in, v, p, kFlashBitsFaultRules, f.*Member);
}

constexpr FieldRule<Faults> kFaultRules[] = {
    {"open_fails", [](In in, Value v, Path p, Faults& f) { f.open_fails = in.Bool(v, p); }},
    {"fail_reads",
     [](In in, Value v, Path p, Faults& f) {
         ReadRangeInto(in, v, p, f.fail_reads_from, f.fail_reads_count);
     }},
    {"silent", [](In in, Value v, Path p, Faults& f) { f.silent = in.Bool(v, p); }},
    {"damaged_marker",
     [](In in, Value v, Path p, Faults& f) { ReadObject(in, v, p, kDamagedMarkerRules, f); }},
    {"mixed_markers", [](In in, Value v, Path p, Faults& f) { f.mixed_markers = in.Bool(v, p); }},
    {"settings",
     [](In in, Value v, Path p, Faults& f) {
         // The table stores each SettingsHandling as a byte, so the cast restores the enum value.
         f.settings = static_cast<SettingsHandling>(in.OneOf(v, p, kSettingsHandlings, false));
     }},
    {"forced_status",
     [](In in, Value v, Path p, Faults& f) { ReadObject(in, v, p, kForcedStatusRules, f); }},
    {"reply_delay_polls",
     [](In in, Value v, Path p, Faults& f) {
         // Limited to 0-1,000,000 polls; 0 is allowed.
         f.reply_delay_polls = in.Number<std::uint32_t>(v, p, 0, kMaxDelayPolls);
     }},
    {"reply_delay_ms", [](In in, Value v, Path p,
                          Faults& f) { f.reply_delay_ms = in.Unsigned(v, p, 0, kMaxDurationMs); }},
    {"flash_reads_without_data",
     [](In in, Value v, Path p, Faults& f) {
         ReadRangeInto(in, v, p, f.flash_no_data_from, f.flash_no_data_count);
     }},
    {"silent_after_flash_commands",
     [](In in, Value v, Path p, Faults& f) {
         // Accepts 0 up to kMaxReadNumber.
         f.silent_after_flash_commands = in.Unsigned(v, p, 0, kMaxReadNumber);
     }},
    {"flash_read_fails", ReadFlashCommandFault<&Faults::flash_read_fails>},
    {"flash_erase_fails", ReadFlashCommandFault<&Faults::flash_erase_fails>},
    {"flash_program_fails", ReadFlashCommandFault<&Faults::flash_program_fails>},
    {"flash_stuck_bits", ReadFlashBitsFault<&Faults::flash_stuck_bits>},
    {"flash_altered_reads", ReadFlashBitsFault<&Faults::flash_altered_reads>},
    {"ata_fails",
     [](In in, Value v, Path p, Faults& f) { ReadObject(in, v, p, kAtaFaultRules, f.ata_fails); }},
};

// Starts from a default Faults, so a timeline change that gives faults replaces every earlier
// fault rather than merging with them.
Faults ParseFaults(In in, Value object, Path path) {
    Faults faults;
    ReadObject(in, object, path, kFaultRules, faults);
    return faults;
}

constexpr FieldRule<ScheduleState> kScheduleRules[] = {
    {"step_hours",
     [](In in, Value v, Path p, ScheduleState& s) {
         s.step_hours = in.Number<std::uint8_t>(v, p, 1, kMaxStepHours);
     }},
    {"presets", [](In in, Value v, Path p, ScheduleState& s) { s.presets = in.Bytes<3>(v, p); }},
    {"period",
     [](In in, Value v, Path p, ScheduleState& s) { s.period = in.Number<std::uint8_t>(v, p); }},
    {"time_left_ms",
     [](In in, Value v, Path p, ScheduleState& s) {
         s.time_left_ms = in.Unsigned(v, p, 0, kMaxTimeLeftMs);
     }},
};

std::optional<ScheduleState> ParseSchedule(In in, Value object, Path path) {
    // An explicit null turns off the schedule backup that the default enclosure may otherwise
    // have.
    if (object.is_null()) {
        return std::nullopt;
    }
    if (!object.is_object()) {
        in.Fail(path, "expected an object, or null when there is no schedule backup");
    }
    // Starts from ScheduleState's own defaults (24-hour steps, presets 1, 7 and 30, period off),
    // not from the enclosure's current schedule.
    ScheduleState schedule;
    ReadObject(in, object, path, kScheduleRules, schedule);
    return schedule;
}

constexpr FieldRule<RebuildState> kRebuildRules[] = {
    {"status", [](In in, Value v, Path p,
                  RebuildState& r) { r.status = in.OneOf(v, p, kRebuildStatuses, true); }},
    {"target", [](In in, Value v, Path p,
                  RebuildState& r) { r.target = in.Number<std::uint8_t>(v, p, 0, 1); }},
    {"total",
     [](In in, Value v, Path p, RebuildState& r) { r.total = in.Unsigned(v, p, 1, kMaxCapacity); }},
    {"position",
     [](In in, Value v, Path p, RebuildState& r) {
         // The position is bounded by `total`, which the rule before this one reads. With total
         // 1000 the position may be 0-1000; without a total it may go up to kMaxRebuildPosition.
         r.position = in.Unsigned(v, p, 0, r.total.value_or(kMaxRebuildPosition));
     }},
    {"duration_ms", [](In in, Value v, Path p,
                       RebuildState& r) { r.duration_ms = in.Unsigned(v, p, 1, kMaxDurationMs); }},
};

RebuildState ParseRebuild(In in, Value object, Path path) {
    RebuildState rebuild;
    // A rebuild object that leaves out "status" is a running rebuild, so {"duration_ms": 60000}
    // alone starts one.
    rebuild.status = kRebuildRunning;
    ReadObject(in, object, path, kRebuildRules, rebuild);
    return rebuild;
}

constexpr std::size_t kSmartMaxAttributes = 30;

constexpr FieldRule<SmartAttribute> kSmartRules[] = {
    {"id",
     [](In in, Value v, Path p, SmartAttribute& a) {
         // The id is required and must be 1-255; the other attribute fields keep their
         // SmartAttribute defaults.
         a.id = in.Number<std::uint8_t>(v, p, 1, 0xFF);
     },
     "an attribute id 1-255"},
    {"flags",
     [](In in, Value v, Path p, SmartAttribute& a) { a.flags = in.Number<std::uint16_t>(v, p); }},
    {"value",
     [](In in, Value v, Path p, SmartAttribute& a) { a.value = in.Number<std::uint8_t>(v, p); }},
    {"worst",
     [](In in, Value v, Path p, SmartAttribute& a) { a.worst = in.Number<std::uint8_t>(v, p); }},
    {"raw",
     [](In in, Value v, Path p, SmartAttribute& a) { a.raw = in.Unsigned(v, p, 0, kMaxCapacity); }},
    {"threshold", [](In in, Value v, Path p,
                     SmartAttribute& a) { a.threshold = in.Number<std::uint8_t>(v, p); }},
};

std::vector<SmartAttribute> ParseSmart(In in, Value list, Path path) {
    // A non-list and a list of more than 30 entries get the same message.
    if (!list.is_array() || list.size() > kSmartMaxAttributes) {
        in.Fail(path, "expected a list of at most 30 attributes");
    }
    std::vector<SmartAttribute> attributes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SmartAttribute attribute;
        ReadObject(in, list[i], Element(path, i), kSmartRules, attribute);
        attributes.push_back(attribute);
    }
    return attributes;
}

// Every drive field is optional. The firmware text accepts printable ASCII only, while model and
// serial also accept byte lists.
constexpr FieldRule<DriveState> kDriveRules[] = {
    {"state", [](In in, Value v, Path p,
                 DriveState& d) { d.state_code = in.OneOf(v, p, kDriveStates, true); }},
    {"model",
     [](In in, Value v, Path p, DriveState& d) { d.model = in.TextOrBytes(v, p, kModelLength); }},
    {"serial",
     [](In in, Value v, Path p, DriveState& d) { d.serial = in.TextOrBytes(v, p, kSerialLength); }},
    {"firmware",
     [](In in, Value v, Path p, DriveState& d) { d.firmware = in.Text(v, p, kFirmwareLength); }},
    {"capacity", [](In in, Value v, Path p,
                    DriveState& d) { d.capacity = in.Unsigned(v, p, 0, kMaxCapacity); }},
    {"sector_format", [](In in, Value v, Path p,
                         DriveState& d) { d.sector_format = in.Number<std::uint16_t>(v, p); }},
    {"smart", [](In in, Value v, Path p, DriveState& d) { d.smart = ParseSmart(in, v, p); }},
};

constexpr FieldRule<DriveChange> kDriveChangeRules[] = {
    {"index",
     [](In in, Value v, Path p, DriveChange& d) { d.index = in.Number<std::uint8_t>(v, p, 0, 1); },
     "the controller port 0 or 1"},
    {"state", [](In in, Value v, Path p,
                 DriveChange& d) { d.state_code = in.OneOf(v, p, kDriveStates, true); }},
    {"model",
     [](In in, Value v, Path p, DriveChange& d) { d.model = in.TextOrBytes(v, p, kModelLength); }},
    {"serial", [](In in, Value v, Path p,
                  DriveChange& d) { d.serial = in.TextOrBytes(v, p, kSerialLength); }},
    {"capacity", [](In in, Value v, Path p,
                    DriveChange& d) { d.capacity = in.Unsigned(v, p, 0, kMaxCapacity); }},
    {"sector_format", [](In in, Value v, Path p,
                         DriveChange& d) { d.sector_format = in.Number<std::uint16_t>(v, p); }},
    {"smart", [](In in, Value v, Path p, DriveChange& d) { d.smart = ParseSmart(in, v, p); }},
};

// An enclosure as its fields give it, with what the defaults that follow from them need.
struct EnclosureFields {
    // Starts from the default enclosure, so keys the file leaves out keep its values.
    EnclosureState state = DefaultEnclosure();
    // Kept apart from the state so that the default capacity is worked out only after the mode and
    // drives are read, whatever order the file gives its keys in.
    std::optional<std::uint64_t> volume_capacity;
    // These flags tell ParseEnclosure not to derive the flash version and product from the
    // firmware field.
    bool flash_version_given = false;
    bool flash_product_given = false;
};

constexpr FieldRule<EnclosureFields> kFlashRules[] = {
    {"size",
     [](In in, Value v, Path p, EnclosureFields& e) {
         // The range check comes first and narrows the value to the allowed bounds, then ValidSize
         // checks that the size is permitted.
         const auto size = in.Number<std::uint32_t>(v, p, SimFlash::kMinSize, SimFlash::kMaxSize);
         if (!SimFlash::ValidSize(size)) {
             in.Fail(p, "expected a power of two from 65536 (64 KiB) to 8388608 (8 MiB)");
         }
         e.state.flash.size = size;
     }},
    {"seed", [](In in, Value v, Path p,
                EnclosureFields& e) { e.state.flash.seed = in.Number<std::uint32_t>(v, p); }},
    {"image_size",
     [](In in, Value v, Path p, EnclosureFields& e) {
         // Read after the flash size: the image must fit the flash.
         e.state.flash.image_size = in.Number<std::uint32_t>(v, p, 0, e.state.flash.size);
     }},
    {"type_code",
     [](In in, Value v, Path p, EnclosureFields& e) {
         e.state.flash.type_code = in.Number<std::uint8_t>(v, p);
     }},
    {"code_version",
     [](In in, Value v, Path p, EnclosureFields& e) {
         e.state.flash.code_version = in.Number<std::uint32_t>(v, p);
         // Marks the flash version as given so that ParseEnclosure keeps it.
         e.flash_version_given = true;
     }},
    {"product_code",
     [](In in, Value v, Path p, EnclosureFields& e) {
         e.state.flash.product_code = in.Bytes<2>(v, p);
         // Marks the product code as given so that ParseEnclosure keeps it.
         e.flash_product_given = true;
     }},
};

constexpr FieldRule<EnclosureFields> kEnclosureRules[] = {
    {"marker_pair",
     [](In in, Value v, Path p, EnclosureFields& e) {
         e.state.marker_pair = in.Number<std::uint8_t>(v, p, 0, 1);
     }},
    {"mode", [](In in, Value v, Path p,
                EnclosureFields& e) { e.state.mode = in.OneOf(v, p, kModes, true); }},
    {"firmware",
     [](In in, Value v, Path p, EnclosureFields& e) {
         // A list gives the eight reply bytes as they stand; a text is converted into the field by
         // FirmwareField.
         if (v.is_array()) {
             e.state.firmware = in.Bytes<kFirmwareLength>(v, p);
         } else if (v.is_string()) {
             e.state.firmware = FirmwareField(in.Text(v, p, kFirmwareLength));
         } else {
             in.Fail(p, "expected a text of at most 8 characters or a list of 8 numbers 0-255");
         }
     }},
    {"model", [](In in, Value v, Path p,
                 EnclosureFields& e) { e.state.model = in.TextOrBytes(v, p, kModelLength); }},
    {"capabilities",
     [](In in, Value v, Path p, EnclosureFields& e) {
         // An explicit null means the capability query is not supported, and it clears a default
         // value.
         if (v.is_null()) {
             e.state.capabilities.reset();
         } else if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFF) {
             e.state.capabilities = v.get<std::uint8_t>();
         } else {
             in.Fail(p, "expected a number 0-255, or null when the query is not supported");
         }
     }},
    {"sensors",
     [](In in, Value v, Path p, EnclosureFields& e) { e.state.sensors = in.Bool(v, p); }},
    {"fan_rpm", [](In in, Value v, Path p,
                   EnclosureFields& e) { e.state.fan_rpm = in.Number<std::uint16_t>(v, p); }},
    {"temperature",
     [](In in, Value v, Path p, EnclosureFields& e) {
         e.state.temperature = in.Number<std::uint8_t>(v, p);
     }},
    {"buzzer", [](In in, Value v, Path p,
                  EnclosureFields& e) { e.state.buzzer = in.OneOf(v, p, kBuzzers, true); }},
    {"schedule", [](In in, Value v, Path p,
                    EnclosureFields& e) { e.state.schedule = ParseSchedule(in, v, p); }},
    {"drives",
     [](In in, Value v, Path p, EnclosureFields& e) {
         auto& drives = e.state.drives;
         // Both ports must be listed, as exactly two entries.
         if (!v.is_array() || v.size() != drives.size()) {
             in.Fail(p, "expected a list of 2 drives (controller ports 0 and 1)");
         }
         for (std::size_t i = 0; i < drives.size(); ++i) {
             // Each port is reset to its own default drive before its fields are read, so a drive
             // entry of {} gives that port's default.
             drives[i] = DefaultDrive(i);
             ReadObject(in, v[i], Element(p, i), kDriveRules, drives[i]);
         }
     }},
    {"rebuild",
     [](In in, Value v, Path p, EnclosureFields& e) { e.state.rebuild = ParseRebuild(in, v, p); }},
    {"volume_capacity",
     [](In in, Value v, Path p, EnclosureFields& e) {
         e.volume_capacity = in.Unsigned(v, p, 0, kMaxCapacity);
     }},
    {"flash",
     [](In in, Value v, Path p, EnclosureFields& e) { ReadObject(in, v, p, kFlashRules, e); }},
};

// The enclosure fields of an enclosure disk; the disk's own fields are checked by the caller.
EnclosureState ParseEnclosure(In in, Value object, Path path) {
    EnclosureFields fields;
    // ReadFields, not ReadObject: the same object also holds the disk's own keys, which ParseDisk
    // has already checked.
    ReadFields(in, object, path, kEnclosureRules, fields);
    EnclosureState& enclosure = fields.state;
    // Drives of 1000 and 800 sectors in mirroring mode give 800 here, unless "volume_capacity" was
    // given.
    enclosure.volume_capacity =
        fields.volume_capacity.value_or(VolumeCapacity(enclosure.mode, enclosure.drives));
    // Unless told otherwise, the image in flash is the firmware the controller runs.
    if (!fields.flash_version_given) {
        // Taken from the first four firmware bytes in big-endian order: bytes 01 02 03 04 give
        // 0x01020304.
        enclosure.flash.code_version =
            static_cast<std::uint32_t>(GetBigEndian(std::span(enclosure.firmware).first(4)));
    }
    if (!fields.flash_product_given) {
        // Firmware bytes 4 and 5 become the product code.
        enclosure.flash.product_code = {enclosure.firmware[4], enclosure.firmware[5]};
    }
    return enclosure;
}

// The fields that say which disk this is, read before the others.
constexpr FieldRule<DiskState> kDiskKeyRules[] = {
    {"drive",
     [](In in, Value v, Path p, DiskState& d) {
         // Required; disk numbers are 0-9.
         d.number = in.Number<std::uint8_t>(v, p, 0, kMaxPhysicalDrive);
     },
     "a physical drive number 0-9"},
    {"type",
     [](In in, Value v, Path p, DiskState& d) {
         // "enclosure" gives the disk a default enclosure now, so that ParseDisk knows its type
         // before it checks the other keys.
         if (in.OneOf(v, p, kDiskTypes, false) == 1) {
             d.enclosure = DefaultEnclosure();
         }
     },
     R"("plain" or "enclosure")"},
};

constexpr FieldRule<DiskState> kDiskRules[] = {
    {"inquiry",
     [](In in, Value v, Path p, DiskState& d) { ReadObject(in, v, p, kInquiryRules, d.inquiry); }},
    {"plugged", [](In in, Value v, Path p, DiskState& d) { d.plugged = in.Bool(v, p); }},
    {"faults", [](In in, Value v, Path p, DiskState& d) { d.faults = ParseFaults(in, v, p); }},
    {"transport",
     [](In in, Value v, Path p, DiskState& d) {
         // The table stores each DiskBus as a byte, so the cast restores the enum value; when the
         // field is absent, ReportedBus picks the bus from the disk type.
         d.bus = static_cast<device::DiskBus>(in.OneOf(v, p, kBuses, false));
     }},
};

DiskState ParseDisk(In in, Value object, Path path) {
    // The object check comes first, because the key rules are read with ReadFields, which does not
    // check it.
    in.RequireObject(object, path);
    DiskState disk;
    // The drive number and type are read before any other check, so a missing "type" or "drive" is
    // reported first and the type decides which keys are allowed.
    ReadFields(in, object, path, kDiskKeyRules, disk);
    const bool is_enclosure = disk.enclosure.has_value();
    // The allowed disk keys: "drive" and "type" first, then the keys of kDiskRules.
    const std::vector<std::string_view> disk_fields = NamesOf(kDiskRules, NamesOf(kDiskKeyRules));
    const std::vector<std::string_view> enclosure_fields = NamesOf(kEnclosureRules);
    for (const auto& [key, value] : object.items()) {
        // A plain disk accepts only disk keys; an enclosure disk also accepts every enclosure key.
        if (Contains(disk_fields, key) || (is_enclosure && Contains(enclosure_fields, key))) {
            continue;
        }
        // An enclosure key on a plain disk gets its own message, instead of the unknown-field
        // list.
        if (Contains(enclosure_fields, key)) {
            in.Fail(Field(path, key),
                    "only an enclosure disk has this field (this disk has type \"plain\")");
        }
        std::vector<std::string_view> allowed = disk_fields;
        if (is_enclosure) {
            allowed.insert(allowed.end(), enclosure_fields.begin(), enclosure_fields.end());
        }
        in.Fail(Field(path, key), "unknown field; expected one of " + Alternatives(allowed));
    }
    // The default inquiry is chosen by type before the file's inquiry is read, so an inquiry
    // object that gives only "vendor" keeps the default product and revision.
    disk.inquiry = is_enclosure ? DefaultEnclosureInquiry() : DefaultPlainInquiry();
    ReadFields(in, object, path, kDiskRules, disk);
    if (is_enclosure) {
        // ParseEnclosure starts from a fresh default, replacing the enclosure set while reading
        // the type.
        disk.enclosure = ParseEnclosure(in, object, path);
    }
    return disk;
}

// What a timeline event changes; the fields that only an enclosure disk takes are marked.
constexpr FieldRule<DiskChange> kChangeRules[] = {
    {"plugged", [](In in, Value v, Path p, DiskChange& c) { c.plugged = in.Bool(v, p); }},
    {"faults", [](In in, Value v, Path p, DiskChange& c) { c.faults = ParseFaults(in, v, p); }},
    {"mode",
     [](In in, Value v, Path p, DiskChange& c) { c.mode = in.OneOf(v, p, kModes, true); },
     {},
     true},
    {"sensors", [](In in, Value v, Path p, DiskChange& c) { c.sensors = in.Bool(v, p); }, {}, true},
    {"fan_rpm",
     [](In in, Value v, Path p, DiskChange& c) { c.fan_rpm = in.Number<std::uint16_t>(v, p); },
     {},
     true},
    {"temperature",
     [](In in, Value v, Path p, DiskChange& c) { c.temperature = in.Number<std::uint8_t>(v, p); },
     {},
     true},
    {"buzzer",
     [](In in, Value v, Path p, DiskChange& c) { c.buzzer = in.OneOf(v, p, kBuzzers, true); },
     {},
     true},
    {"volume_capacity",
     [](In in, Value v, Path p, DiskChange& c) {
         c.volume_capacity = in.Unsigned(v, p, 0, kMaxCapacity);
     },
     {},
     true},
    {"drive",
     [](In in, Value v, Path p, DiskChange& c) {
         // A fresh DriveChange, so every field the event leaves out stays unset and the drive
         // keeps its current value.
         DriveChange drive;
         ReadObject(in, v, p, kDriveChangeRules, drive);
         c.drive = drive;
     },
     {},
     true},
    {"rebuild",
     [](In in, Value v, Path p, DiskChange& c) { c.rebuild = ParseRebuild(in, v, p); },
     {},
     true},
};

// A timeline event as its own fields give it, and the listed disk it names.
struct EventFields {
    // The scenario being built, which at this point holds all the listed disks.
    const Scenario& scenario;
    TimelineEvent event;
    // Points into scenario.disks; it is set once "disk" is read and checked.
    const DiskState* disk = nullptr;
};

// The fields of a timeline event besides its changes.
constexpr FieldRule<EventFields> kEventRules[] = {
    {"at_ms",
     [](In in, Value v, Path p, EventFields& e) {
         e.event.at_ms = in.Unsigned(v, p, 0, kMaxEventTimeMs);
     },
     "the virtual time in milliseconds"},
    {"disk",
     [](In in, Value v, Path p, EventFields& e) {
         e.event.disk = in.Number<std::uint8_t>(v, p, 0, kMaxPhysicalDrive);
         // Only disks listed in "disks" can be named; kTopRules reads the disk list before the
         // timeline, whatever order the file gives them in.
         e.disk = e.scenario.FindDisk(e.event.disk);
         if (e.disk == nullptr) {
             in.Fail(p,
                     "expected the physical drive number of a listed disk; "
                     "there is no disk " +
                         std::to_string(e.event.disk));
         }
     },
     "the physical drive number of a listed disk"},
    {"note", [](In in, Value v, Path p, EventFields&) { in.AnyText(v, p); }},
};

TimelineEvent ParseEvent(In in, Value object, Path path, const Scenario& scenario) {
    const std::vector<std::string_view> change_fields = NamesOf(kChangeRules);
    // Every key must be an event field or a change field before anything is read.
    in.CheckFields(object, path, NamesOf(kChangeRules, NamesOf(kEventRules)));
    EventFields fields{scenario, {}};
    // "at_ms" and "disk" are required and an unknown disk throws, so after this line fields.disk
    // is never null.
    ReadFields(in, object, path, kEventRules, fields);
    bool changes = false;
    for (const auto& item : object.items()) {
        // A named copy: clang 14 cannot capture a structured binding.
        const std::string& key = item.key();
        const auto rule = std::find_if(std::begin(kChangeRules), std::end(kChangeRules),
                                       [&key](const auto& r) { return r.name == key; });
        if (rule == std::end(kChangeRules)) {
            continue;
        }
        changes = true;
        // Only "plugged" and "faults" apply to a plain disk; the other change fields are marked
        // enclosure_only.
        if (!fields.disk->enclosure && rule->enclosure_only) {
            in.Fail(Field(path, key), "only an enclosure disk has this field (disk " +
                                          std::to_string(fields.event.disk) + " is plain)");
        }
    }
    // An event with only "at_ms", "disk" and perhaps "note" is refused, and the message lists the
    // change fields.
    if (!changes) {
        in.Fail(path, "expected at least one change: " + Alternatives(change_fields));
    }
    // Reads the changes in the order of kChangeRules, which is also the order in which the fields
    // are applied.
    ReadFields(in, object, path, kChangeRules, fields.event.change);
    return fields.event;
}

// The whole file: its description, the disks, and the timeline.
constexpr FieldRule<Scenario> kTopRules[] = {
    {"description", [](In in, Value v, Path p, Scenario& s) { s.description = in.AnyText(v, p); }},
    {"disks",
     [](In in, Value v, Path p, Scenario& s) {
         // "disks" is required, but an empty list passes.
         if (!v.is_array()) {
             in.Fail(p, "expected a list of disks");
         }
         for (std::size_t i = 0; i < v.size(); ++i) {
             const std::string path = Element(p, i);
             DiskState disk = ParseDisk(in, v[i], path);
             // Each new disk is compared with those already read, so the error names the later
             // entry: disks[2].drive "is already used by disks[0]".
             for (std::size_t j = 0; j < s.disks.size(); ++j) {
                 if (s.disks[j].number == disk.number) {
                     in.Fail(Field(path, "drive"), "physical drive " + std::to_string(disk.number) +
                                                       " is already used by " + Element(p, j));
                 }
             }
             s.disks.push_back(std::move(disk));
         }
     },
     "a list of disks"},
    {"timeline",
     [](In in, Value v, Path p, Scenario& s) {
         if (!v.is_array()) {
             in.Fail(p, "expected a list of events");
         }
         for (std::size_t i = 0; i < v.size(); ++i) {
             // The events see every disk, because the whole disk list has been read by now.
             s.timeline.push_back(ParseEvent(in, v[i], Element(p, i), s));
         }
     }},
};

Scenario ParseRoot(In in, Value root) {
    Scenario scenario;
    // The root is read with an empty path, so top-level errors name only the key.
    ReadObject(in, root, "", kTopRules, scenario);
    // The sort is stable: events at 500, 100 and 100 ms become 100, 100, 500, with the two 100 ms
    // events kept in file order.
    std::stable_sort(
        scenario.timeline.begin(), scenario.timeline.end(),
        [](const TimelineEvent& a, const TimelineEvent& b) { return a.at_ms < b.at_ms; });
    return scenario;
}

// nlohmann's message without its "[json.exception...] " prefix; it names line and column.
std::string ErrorText(const json::exception& error) {
    const std::string what = error.what();
    // Drops everything up to and including the first "] "; a message without it is kept whole.
    const auto end = what.find("] ");
    return end == std::string::npos ? what : what.substr(end + 2);
}

// Where the JSON reader is in the document, as a field path ("disks[1].drive"), so that a
// value the reader itself refuses is named like any other bad field.
class DocumentPosition {
  public:
    // Called by the JSON reader for each parse event; it keeps one frame per open object or list.
    bool Follow(json::parse_event_t event, const json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                // A frame starts with no key and index 0, which is the first element of a list.
                frames_.push_back({false, {}, 0});
                break;
            case json::parse_event_t::array_start:
                frames_.push_back({true, {}, 0});
                break;
            case json::parse_event_t::key:
                // For a key event the reader passes the key text as `parsed`.
                frames_.back().key = parsed.get<std::string>();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                // A closed object or list is itself a value of its parent, so the parent's list
                // index moves on after the pop.
                frames_.pop_back();
                ValueDone();
                break;
            case json::parse_event_t::value:
                ValueDone();
                break;
        }
        return true;  // keep every value
    }

    // The path of the value being read.
    std::string Path() const {
        // Frames for the root object, the "disks" list and the second disk object, with key
        // "drive", give "disks" then "disks[1]" then "disks[1].drive".
        std::string path;
        for (const Frame& frame : frames_) {
            path = frame.array ? Element(path, frame.index) : Field(path, frame.key);
        }
        return path;
    }

  private:
    struct Frame {
        bool array;
        std::string key;    // in an object: the key of the value being read
        std::size_t index;  // in a list: the position of the value being read
    };
    // Only a list counts positions; an object frame is updated by its next key instead.
    void ValueDone() {
        if (!frames_.empty() && frames_.back().array) {
            ++frames_.back().index;
        }
    }
    std::vector<Frame> frames_;
};

// The reader's "number overflow parsing '1e400'" as "the number 1e400 is out of range".
std::string OverflowText(const json::out_of_range& error) {
    const std::string what = error.what();
    // Takes the text between the first and the last quote, so "overflow parsing '1e400'" gives
    // "the number 1e400 is out of range".
    const auto first = what.find('\'');
    const auto last = what.rfind('\'');
    // With no pair of quotes the message is kept, without its prefix.
    if (first == std::string::npos || last <= first) {
        return ErrorText(error);
    }
    return "the number " + what.substr(first + 1, last - first - 1) + " is out of range";
}

}  // namespace

Scenario ParseScenario(std::string_view text, const std::string& name) {
    json root;
    DocumentPosition position;
    try {
        // The callback only tracks the position and keeps every value, so the parsed document is
        // complete.
        root = json::parse(text.begin(), text.end(),
                           [&position](int, json::parse_event_t event, json& parsed) {
                               return position.Follow(event, parsed);
                           });
    } catch (const json::parse_error& error) {
        // Syntax errors report the byte offset that nlohmann gives rather than a field path, since
        // the text may not get far enough to have one.
        throw ScenarioError(name + ": not valid JSON (byte " + std::to_string(error.byte) +
                            "): " + ErrorText(error));
    } catch (const json::out_of_range& error) {
        // A number beyond the range of a double: refused like any number out of its range.
        Reader(name).Fail(position.Path(), OverflowText(error));
    } catch (const json::exception& error) {
        // Other reader errors name the field path where the reader stopped; Fail throws, so
        // nothing past this point runs on a failed parse.
        Reader(name).Fail(position.Path(), ErrorText(error));
    }
    // Everything is read into a fresh scenario, handed out only when the whole file is valid.
    return ParseRoot(Reader(name), root);
}

Scenario LoadScenarioFile(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code error;
    // The error_code form does not throw: a missing path gives a not-found status, which the
    // exists check turns into "no such file".
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw ScenarioError(name + ": cannot be read: no such file");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw ScenarioError(name + ": cannot be read: not a regular file");
    }
    // Binary mode passes the bytes unchanged to the JSON reader.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ScenarioError(name + ": cannot be read: the file cannot be opened");
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Only a hard stream failure counts as a read error; an empty file goes on to the parser and
    // fails there as invalid JSON.
    if (file.bad()) {
        throw ScenarioError(name + ": cannot be read: a read error occurred");
    }
    return ParseScenario(text.str(), name);
}

}  // namespace raid::sim
