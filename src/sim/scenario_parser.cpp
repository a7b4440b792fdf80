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

constexpr std::size_t kModelLength = 40;
constexpr std::size_t kSerialLength = 20;
constexpr std::size_t kFirmwareLength = 8;
constexpr std::size_t kVendorLength = 8;
constexpr std::size_t kProductLength = 16;
constexpr std::size_t kRevisionLength = 4;
constexpr std::uint64_t kMaxStepHours = 31;
constexpr std::uint64_t kMaxTimeLeftMs = 255ULL * 7 * 24 * 3600 * 1000;  // 255 weeks
constexpr std::uint64_t kMaxEventTimeMs = 1ULL << 40;
constexpr std::uint64_t kMaxDelayPolls = 1'000'000;
constexpr std::uint64_t kMaxReadNumber = 1ULL << 40;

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
constexpr Choice kMarkers[] = {{"A", 1}, {"B", 2}};
constexpr Choice kDiskTypes[] = {{"plain", 0}, {"enclosure", 1}};
constexpr Choice kBuses[] = {{"usb", static_cast<std::uint8_t>(device::DiskBus::kUsb)},
                             {"sata", static_cast<std::uint8_t>(device::DiskBus::kSata)},
                             {"nvme", static_cast<std::uint8_t>(device::DiskBus::kNvme)},
                             {"virtual", static_cast<std::uint8_t>(device::DiskBus::kVirtual)},
                             {"unknown", static_cast<std::uint8_t>(device::DiskBus::kUnknown)}};

constexpr std::string_view kTopFields[] = {"description", "disks", "timeline"};
constexpr std::string_view kDiskFields[] = {"drive",   "type",   "inquiry",
                                            "plugged", "faults", "transport"};
constexpr std::string_view kEnclosureFields[] = {
    "marker_pair",     "mode",        "firmware",   "model",     "capabilities", "sensors",
    "fan_rpm",         "temperature", "buzzer",     "schedule",  "drives",       "rebuild",
    "volume_capacity", "flash"};
constexpr std::string_view kInquiryFields[] = {"vendor", "product", "revision"};
constexpr std::string_view kFaultFields[] = {
    "open_fails",        "fail_reads",     "silent",
    "damaged_marker",    "mixed_markers",  "forced_status",
    "reply_delay_polls", "reply_delay_ms", "flash_reads_without_data"};
constexpr std::string_view kScheduleFields[] = {"step_hours", "presets", "period", "time_left_ms"};
constexpr std::string_view kRebuildFields[] = {"status", "target", "total", "position",
                                               "duration_ms"};
constexpr std::string_view kDriveFields[] = {"state",    "model",         "serial", "firmware",
                                             "capacity", "sector_format", "smart"};
constexpr std::string_view kDriveChangeFields[] = {"index",    "state",         "model", "serial",
                                                   "capacity", "sector_format", "smart"};
constexpr std::string_view kSmartFields[] = {"id", "flags", "value", "worst", "raw", "threshold"};
constexpr std::string_view kFlashFields[] = {"seed", "image_size", "type_code", "code_version",
                                             "product_code"};
constexpr std::string_view kEventFields[] = {
    "at_ms",   "disk",       "note",        "plugged", "faults",          "mode",
    "sensors", "fan_rpm",    "temperature", "buzzer",  "volume_capacity", "drive",
    "rebuild"};
constexpr std::string_view kEventChangeFields[] = {
    "plugged", "faults",          "mode",  "sensors", "fan_rpm",    "temperature",
    "buzzer",  "volume_capacity", "drive", "rebuild"};

using Names = std::span<const std::string_view>;

constexpr std::string_view kFailReadFields[] = {"from", "count"};
constexpr std::string_view kDamagedMarkerFields[] = {"marker", "byte"};
constexpr std::string_view kForcedStatusFields[] = {"status", "command"};
constexpr std::string_view kDiskTypeNames[] = {"plain", "enclosure"};
constexpr std::string_view kMarkerNames[] = {"A", "B"};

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
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += Quoted(names[i]);
    }
    return text;
}

std::string Field(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string Element(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Reads the values of one scenario file, naming the file and the field in every error.
class Reader {
  public:
    explicit Reader(std::string name) : name_(std::move(name)) {}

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
        RequireObject(object, path);
        for (const auto& [key, value] : object.items()) {
            if (!Contains(allowed, key)) {
                Fail(Field(path, key), "unknown field; expected one of " + Alternatives(allowed));
            }
        }
    }

    const json& Required(const json& object, const std::string& path, std::string_view key,
                         const std::string& expected) const {
        const auto it = object.find(key);
        if (it == object.end()) {
            Fail(Field(path, key), "missing; expected " + expected);
        }
        return *it;
    }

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
        if (!value.is_array()) {
            return Text(value, path, max_length);
        }
        if (value.size() > max_length) {
            Fail(path,
                 "expected a list of at most " + std::to_string(max_length) + " numbers 0-255");
        }
        std::string bytes;
        for (std::size_t i = 0; i < value.size(); ++i) {
            bytes.push_back(static_cast<char>(Number<std::uint8_t>(value[i], Element(path, i))));
        }
        return bytes;
    }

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
                if (value.get_ref<const std::string&>() == choice.name) {
                    return choice.value;
                }
            }
        } else if (number_allowed && value.is_number_unsigned() &&
                   value.get<std::uint64_t>() <= 0xFF) {
            return static_cast<std::uint8_t>(value.get<std::uint64_t>());
        }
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

class ScenarioParser {
  public:
    explicit ScenarioParser(const std::string& name) : in_(name) {}

    Scenario Parse(const json& root) {
        Scenario scenario;
        in_.CheckFields(root, "", kTopFields);
        in_.Optional(root, "", "description", [&](const json& v, const std::string& path) {
            scenario.description = in_.AnyText(v, path);
        });
        const json& disks = in_.Required(root, "", "disks", "a list of disks");
        if (!disks.is_array()) {
            in_.Fail("disks", "expected a list of disks");
        }
        for (std::size_t i = 0; i < disks.size(); ++i) {
            const std::string path = Element("disks", i);
            DiskState disk = ParseDisk(disks[i], path);
            for (std::size_t j = 0; j < scenario.disks.size(); ++j) {
                if (scenario.disks[j].number == disk.number) {
                    in_.Fail(Field(path, "drive"), "physical drive " + std::to_string(disk.number) +
                                                       " is already used by " +
                                                       Element("disks", j));
                }
            }
            scenario.disks.push_back(std::move(disk));
        }
        in_.Optional(root, "", "timeline", [&](const json& v, const std::string& path) {
            if (!v.is_array()) {
                in_.Fail(path, "expected a list of events");
            }
            for (std::size_t i = 0; i < v.size(); ++i) {
                scenario.timeline.push_back(ParseEvent(v[i], Element(path, i), scenario));
            }
        });
        std::stable_sort(
            scenario.timeline.begin(), scenario.timeline.end(),
            [](const TimelineEvent& a, const TimelineEvent& b) { return a.at_ms < b.at_ms; });
        return scenario;
    }

  private:
    DiskState ParseDisk(const json& object, const std::string& path) const {
        in_.RequireObject(object, path);
        DiskState disk;
        disk.number = in_.Number<std::uint8_t>(
            in_.Required(object, path, "drive", "a physical drive number 0-9"),
            Field(path, "drive"), 0, kMaxPhysicalDrive);
        const bool is_enclosure =
            in_.OneOf(in_.Required(object, path, "type", Alternatives(kDiskTypeNames)),
                      Field(path, "type"), kDiskTypes, false) == 1;
        for (const auto& [key, value] : object.items()) {
            if (Contains(kDiskFields, key) || (is_enclosure && Contains(kEnclosureFields, key))) {
                continue;
            }
            if (Contains(kEnclosureFields, key)) {
                in_.Fail(Field(path, key),
                         "only an enclosure disk has this field (this disk has type \"plain\")");
            }
            std::vector<std::string_view> allowed(std::begin(kDiskFields), std::end(kDiskFields));
            if (is_enclosure) {
                allowed.insert(allowed.end(), std::begin(kEnclosureFields),
                               std::end(kEnclosureFields));
            }
            in_.Fail(Field(path, key), "unknown field; expected one of " + Alternatives(allowed));
        }
        disk.inquiry = is_enclosure ? DefaultEnclosureInquiry() : DefaultPlainInquiry();
        in_.Optional(object, path, "inquiry", [&](const json& v, const std::string& p) {
            ParseInquiry(v, p, disk.inquiry);
        });
        in_.Optional(object, path, "plugged",
                     [&](const json& v, const std::string& p) { disk.plugged = in_.Bool(v, p); });
        in_.Optional(object, path, "faults",
                     [&](const json& v, const std::string& p) { disk.faults = ParseFaults(v, p); });
        in_.Optional(object, path, "transport", [&](const json& v, const std::string& p) {
            disk.bus = static_cast<device::DiskBus>(in_.OneOf(v, p, kBuses, false));
        });
        if (is_enclosure) {
            disk.enclosure = ParseEnclosure(object, path);
        }
        return disk;
    }

    void ParseInquiry(const json& object, const std::string& path, InquiryText& inquiry) const {
        in_.CheckFields(object, path, kInquiryFields);
        in_.Optional(object, path, "vendor", [&](const json& v, const std::string& p) {
            inquiry.vendor = in_.Text(v, p, kVendorLength);
        });
        in_.Optional(object, path, "product", [&](const json& v, const std::string& p) {
            inquiry.product = in_.Text(v, p, kProductLength);
        });
        in_.Optional(object, path, "revision", [&](const json& v, const std::string& p) {
            inquiry.revision = in_.Text(v, p, kRevisionLength);
        });
    }

    // {"from": N, "count": K}: the reads numbered N to N+K-1, counted from 1.
    void ParseReadRange(const json& object, const std::string& path, std::uint64_t& from,
                        std::uint64_t& count) const {
        in_.CheckFields(object, path, kFailReadFields);
        from = in_.Unsigned(
            in_.Required(object, path, "from", "the number of the first failing read, from 1"),
            Field(path, "from"), 1, kMaxReadNumber);
        in_.Optional(object, path, "count", [&](const json& c, const std::string& cp) {
            count = in_.Unsigned(c, cp, 1, kMaxReadNumber);
        });
    }

    Faults ParseFaults(const json& object, const std::string& path) const {
        in_.CheckFields(object, path, kFaultFields);
        Faults faults;
        in_.Optional(object, path, "open_fails", [&](const json& v, const std::string& p) {
            faults.open_fails = in_.Bool(v, p);
        });
        in_.Optional(object, path, "fail_reads", [&](const json& v, const std::string& p) {
            ParseReadRange(v, p, faults.fail_reads_from, faults.fail_reads_count);
        });
        in_.Optional(
            object, path, "flash_reads_without_data", [&](const json& v, const std::string& p) {
                ParseReadRange(v, p, faults.flash_no_data_from, faults.flash_no_data_count);
            });
        in_.Optional(object, path, "silent",
                     [&](const json& v, const std::string& p) { faults.silent = in_.Bool(v, p); });
        in_.Optional(object, path, "damaged_marker", [&](const json& v, const std::string& p) {
            in_.CheckFields(v, p, kDamagedMarkerFields);
            const std::uint8_t marker =
                in_.OneOf(in_.Required(v, p, "marker", Alternatives(kMarkerNames)),
                          Field(p, "marker"), kMarkers, false);
            faults.damaged_marker = marker == 1 ? DamagedMarker::kA : DamagedMarker::kB;
            in_.Optional(v, p, "byte", [&](const json& b, const std::string& bp) {
                faults.damaged_byte = in_.Number<std::uint8_t>(b, bp, 0, 15);
            });
        });
        in_.Optional(object, path, "mixed_markers", [&](const json& v, const std::string& p) {
            faults.mixed_markers = in_.Bool(v, p);
        });
        in_.Optional(object, path, "forced_status", [&](const json& v, const std::string& p) {
            in_.CheckFields(v, p, kForcedStatusFields);
            faults.forced_status = in_.Number<std::uint8_t>(
                in_.Required(v, p, "status", "a status byte 0-255"), Field(p, "status"));
            in_.Optional(v, p, "command", [&](const json& c, const std::string& cp) {
                faults.forced_status_command = in_.Number<std::uint8_t>(c, cp);
            });
        });
        in_.Optional(object, path, "reply_delay_polls", [&](const json& v, const std::string& p) {
            faults.reply_delay_polls = in_.Number<std::uint32_t>(v, p, 0, kMaxDelayPolls);
        });
        in_.Optional(object, path, "reply_delay_ms", [&](const json& v, const std::string& p) {
            faults.reply_delay_ms = in_.Unsigned(v, p, 0, kMaxDurationMs);
        });
        return faults;
    }

    EnclosureState ParseEnclosure(const json& object, const std::string& path) const {
        EnclosureState enclosure = DefaultEnclosure();
        bool flash_version_given = false;
        bool flash_product_given = false;
        in_.Optional(object, path, "marker_pair", [&](const json& v, const std::string& p) {
            enclosure.marker_pair = in_.Number<std::uint8_t>(v, p, 0, 1);
        });
        in_.Optional(object, path, "mode", [&](const json& v, const std::string& p) {
            enclosure.mode = in_.OneOf(v, p, kModes, true);
        });
        in_.Optional(object, path, "firmware", [&](const json& v, const std::string& p) {
            if (v.is_array()) {
                enclosure.firmware = in_.Bytes<kFirmwareLength>(v, p);
            } else if (v.is_string()) {
                enclosure.firmware = FirmwareField(in_.Text(v, p, kFirmwareLength));
            } else {
                in_.Fail(p, "expected a text of at most 8 characters or a list of 8 numbers 0-255");
            }
        });
        in_.Optional(object, path, "model", [&](const json& v, const std::string& p) {
            enclosure.model = in_.TextOrBytes(v, p, kModelLength);
        });
        in_.Optional(object, path, "capabilities", [&](const json& v, const std::string& p) {
            if (v.is_null()) {
                enclosure.capabilities.reset();
            } else if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFF) {
                enclosure.capabilities = v.get<std::uint8_t>();
            } else {
                in_.Fail(p, "expected a number 0-255, or null when the query is not supported");
            }
        });
        in_.Optional(object, path, "sensors", [&](const json& v, const std::string& p) {
            enclosure.sensors = in_.Bool(v, p);
        });
        in_.Optional(object, path, "fan_rpm", [&](const json& v, const std::string& p) {
            enclosure.fan_rpm = in_.Number<std::uint16_t>(v, p);
        });
        in_.Optional(object, path, "temperature", [&](const json& v, const std::string& p) {
            enclosure.temperature = in_.Number<std::uint8_t>(v, p);
        });
        in_.Optional(object, path, "buzzer", [&](const json& v, const std::string& p) {
            enclosure.buzzer = in_.OneOf(v, p, kBuzzers, true);
        });
        in_.Optional(object, path, "schedule", [&](const json& v, const std::string& p) {
            enclosure.schedule = ParseSchedule(v, p);
        });
        in_.Optional(object, path, "drives", [&](const json& v, const std::string& p) {
            if (!v.is_array() || v.size() != enclosure.drives.size()) {
                in_.Fail(p, "expected a list of 2 drives (controller ports 0 and 1)");
            }
            for (std::size_t i = 0; i < enclosure.drives.size(); ++i) {
                enclosure.drives[i] = ParseDrive(v[i], Element(p, i), DefaultDrive(i));
            }
        });
        enclosure.volume_capacity = VolumeCapacity(enclosure.mode, enclosure.drives);
        in_.Optional(object, path, "volume_capacity", [&](const json& v, const std::string& p) {
            enclosure.volume_capacity = in_.Unsigned(v, p, 0, kMaxCapacity);
        });
        in_.Optional(object, path, "rebuild", [&](const json& v, const std::string& p) {
            enclosure.rebuild = ParseRebuild(v, p);
        });
        in_.Optional(object, path, "flash", [&](const json& v, const std::string& p) {
            in_.CheckFields(v, p, kFlashFields);
            FlashImage& flash = enclosure.flash;
            in_.Optional(v, p, "seed", [&](const json& f, const std::string& fp) {
                flash.seed = in_.Number<std::uint32_t>(f, fp);
            });
            in_.Optional(v, p, "image_size", [&](const json& f, const std::string& fp) {
                flash.image_size = in_.Number<std::uint32_t>(f, fp, 0, SimFlash::kSize);
            });
            in_.Optional(v, p, "type_code", [&](const json& f, const std::string& fp) {
                flash.type_code = in_.Number<std::uint8_t>(f, fp);
            });
            in_.Optional(v, p, "code_version", [&](const json& f, const std::string& fp) {
                flash.code_version = in_.Number<std::uint32_t>(f, fp);
                flash_version_given = true;
            });
            in_.Optional(v, p, "product_code", [&](const json& f, const std::string& fp) {
                flash.product_code = in_.Bytes<2>(f, fp);
                flash_product_given = true;
            });
        });
        // Unless told otherwise, the image in flash is the firmware the controller runs.
        if (!flash_version_given) {
            enclosure.flash.code_version =
                static_cast<std::uint32_t>(GetBigEndian(std::span(enclosure.firmware).first(4)));
        }
        if (!flash_product_given) {
            enclosure.flash.product_code = {enclosure.firmware[4], enclosure.firmware[5]};
        }
        return enclosure;
    }

    std::optional<ScheduleState> ParseSchedule(const json& object, const std::string& path) const {
        if (object.is_null()) {
            return std::nullopt;
        }
        if (!object.is_object()) {
            in_.Fail(path, "expected an object, or null when there is no schedule backup");
        }
        in_.CheckFields(object, path, kScheduleFields);
        ScheduleState schedule;
        in_.Optional(object, path, "step_hours", [&](const json& v, const std::string& p) {
            schedule.step_hours = in_.Number<std::uint8_t>(v, p, 1, kMaxStepHours);
        });
        in_.Optional(object, path, "presets", [&](const json& v, const std::string& p) {
            schedule.presets = in_.Bytes<3>(v, p);
        });
        in_.Optional(object, path, "period", [&](const json& v, const std::string& p) {
            schedule.period = in_.Number<std::uint8_t>(v, p);
        });
        in_.Optional(object, path, "time_left_ms", [&](const json& v, const std::string& p) {
            schedule.time_left_ms = in_.Unsigned(v, p, 0, kMaxTimeLeftMs);
        });
        return schedule;
    }

    RebuildState ParseRebuild(const json& object, const std::string& path) const {
        in_.CheckFields(object, path, kRebuildFields);
        RebuildState rebuild;
        rebuild.status = kRebuildRunning;
        in_.Optional(object, path, "status", [&](const json& v, const std::string& p) {
            rebuild.status = in_.OneOf(v, p, kRebuildStatuses, true);
        });
        in_.Optional(object, path, "target", [&](const json& v, const std::string& p) {
            rebuild.target = in_.Number<std::uint8_t>(v, p, 0, 1);
        });
        in_.Optional(object, path, "total", [&](const json& v, const std::string& p) {
            rebuild.total = in_.Unsigned(v, p, 1, kMaxCapacity);
        });
        in_.Optional(object, path, "position", [&](const json& v, const std::string& p) {
            rebuild.position = in_.Unsigned(v, p, 0, rebuild.total.value_or(kMaxRebuildPosition));
        });
        in_.Optional(object, path, "duration_ms", [&](const json& v, const std::string& p) {
            rebuild.duration_ms = in_.Unsigned(v, p, 1, kMaxDurationMs);
        });
        return rebuild;
    }

    std::uint8_t ParseDriveState(const json& value, const std::string& path) const {
        return in_.OneOf(value, path, kDriveStates, true);
    }

    std::vector<SmartAttribute> ParseSmart(const json& list, const std::string& path) const {
        if (!list.is_array() || list.size() > kSmartMaxAttributes) {
            in_.Fail(path, "expected a list of at most 30 attributes");
        }
        std::vector<SmartAttribute> attributes;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string p = Element(path, i);
            const json& object = list[i];
            in_.CheckFields(object, p, kSmartFields);
            SmartAttribute attribute;
            attribute.id = in_.Number<std::uint8_t>(
                in_.Required(object, p, "id", "an attribute id 1-255"), Field(p, "id"), 1, 0xFF);
            in_.Optional(object, p, "flags", [&](const json& v, const std::string& fp) {
                attribute.flags = in_.Number<std::uint16_t>(v, fp);
            });
            in_.Optional(object, p, "value", [&](const json& v, const std::string& fp) {
                attribute.value = in_.Number<std::uint8_t>(v, fp);
            });
            in_.Optional(object, p, "worst", [&](const json& v, const std::string& fp) {
                attribute.worst = in_.Number<std::uint8_t>(v, fp);
            });
            in_.Optional(object, p, "raw", [&](const json& v, const std::string& fp) {
                attribute.raw = in_.Unsigned(v, fp, 0, kMaxCapacity);
            });
            in_.Optional(object, p, "threshold", [&](const json& v, const std::string& fp) {
                attribute.threshold = in_.Number<std::uint8_t>(v, fp);
            });
            attributes.push_back(attribute);
        }
        return attributes;
    }

    DriveState ParseDrive(const json& object, const std::string& path, DriveState drive) const {
        in_.CheckFields(object, path, kDriveFields);
        in_.Optional(object, path, "state", [&](const json& v, const std::string& p) {
            drive.state_code = ParseDriveState(v, p);
        });
        in_.Optional(object, path, "model", [&](const json& v, const std::string& p) {
            drive.model = in_.TextOrBytes(v, p, kModelLength);
        });
        in_.Optional(object, path, "serial", [&](const json& v, const std::string& p) {
            drive.serial = in_.TextOrBytes(v, p, kSerialLength);
        });
        in_.Optional(object, path, "firmware", [&](const json& v, const std::string& p) {
            drive.firmware = in_.Text(v, p, kFirmwareLength);
        });
        in_.Optional(object, path, "capacity", [&](const json& v, const std::string& p) {
            drive.capacity = in_.Unsigned(v, p, 0, kMaxCapacity);
        });
        in_.Optional(object, path, "sector_format", [&](const json& v, const std::string& p) {
            drive.sector_format = in_.Number<std::uint16_t>(v, p);
        });
        in_.Optional(object, path, "smart",
                     [&](const json& v, const std::string& p) { drive.smart = ParseSmart(v, p); });
        return drive;
    }

    DriveChange ParseDriveChange(const json& object, const std::string& path) const {
        in_.CheckFields(object, path, kDriveChangeFields);
        DriveChange change;
        change.index = in_.Number<std::uint8_t>(
            in_.Required(object, path, "index", "the controller port 0 or 1"), Field(path, "index"),
            0, 1);
        in_.Optional(object, path, "state", [&](const json& v, const std::string& p) {
            change.state_code = ParseDriveState(v, p);
        });
        in_.Optional(object, path, "model", [&](const json& v, const std::string& p) {
            change.model = in_.TextOrBytes(v, p, kModelLength);
        });
        in_.Optional(object, path, "serial", [&](const json& v, const std::string& p) {
            change.serial = in_.TextOrBytes(v, p, kSerialLength);
        });
        in_.Optional(object, path, "capacity", [&](const json& v, const std::string& p) {
            change.capacity = in_.Unsigned(v, p, 0, kMaxCapacity);
        });
        in_.Optional(object, path, "sector_format", [&](const json& v, const std::string& p) {
            change.sector_format = in_.Number<std::uint16_t>(v, p);
        });
        in_.Optional(object, path, "smart",
                     [&](const json& v, const std::string& p) { change.smart = ParseSmart(v, p); });
        return change;
    }

    TimelineEvent ParseEvent(const json& object, const std::string& path,
                             const Scenario& scenario) const {
        in_.CheckFields(object, path, kEventFields);
        TimelineEvent event;
        event.at_ms =
            in_.Unsigned(in_.Required(object, path, "at_ms", "the virtual time in milliseconds"),
                         Field(path, "at_ms"), 0, kMaxEventTimeMs);
        event.disk = in_.Number<std::uint8_t>(
            in_.Required(object, path, "disk", "the physical drive number of a listed disk"),
            Field(path, "disk"), 0, kMaxPhysicalDrive);
        const DiskState* disk = scenario.FindDisk(event.disk);
        if (disk == nullptr) {
            in_.Fail(Field(path, "disk"),
                     "expected the physical drive number of a listed disk; "
                     "there is no disk " +
                         std::to_string(event.disk));
        }
        in_.Optional(object, path, "note",
                     [&](const json& v, const std::string& p) { in_.AnyText(v, p); });
        bool changes = false;
        for (const auto& [key, value] : object.items()) {
            if (!Contains(kEventChangeFields, key)) {
                continue;
            }
            changes = true;
            if (!disk->enclosure && key != "plugged" && key != "faults") {
                in_.Fail(Field(path, key), "only an enclosure disk has this field (disk " +
                                               std::to_string(event.disk) + " is plain)");
            }
        }
        if (!changes) {
            in_.Fail(path, "expected at least one change: " + Alternatives(kEventChangeFields));
        }
        DiskChange& change = event.change;
        in_.Optional(object, path, "plugged",
                     [&](const json& v, const std::string& p) { change.plugged = in_.Bool(v, p); });
        in_.Optional(object, path, "faults", [&](const json& v, const std::string& p) {
            change.faults = ParseFaults(v, p);
        });
        in_.Optional(object, path, "mode", [&](const json& v, const std::string& p) {
            change.mode = in_.OneOf(v, p, kModes, true);
        });
        in_.Optional(object, path, "sensors",
                     [&](const json& v, const std::string& p) { change.sensors = in_.Bool(v, p); });
        in_.Optional(object, path, "fan_rpm", [&](const json& v, const std::string& p) {
            change.fan_rpm = in_.Number<std::uint16_t>(v, p);
        });
        in_.Optional(object, path, "temperature", [&](const json& v, const std::string& p) {
            change.temperature = in_.Number<std::uint8_t>(v, p);
        });
        in_.Optional(object, path, "buzzer", [&](const json& v, const std::string& p) {
            change.buzzer = in_.OneOf(v, p, kBuzzers, true);
        });
        in_.Optional(object, path, "volume_capacity", [&](const json& v, const std::string& p) {
            change.volume_capacity = in_.Unsigned(v, p, 0, kMaxCapacity);
        });
        in_.Optional(object, path, "drive", [&](const json& v, const std::string& p) {
            change.drive = ParseDriveChange(v, p);
        });
        in_.Optional(object, path, "rebuild", [&](const json& v, const std::string& p) {
            change.rebuild = ParseRebuild(v, p);
        });
        return event;
    }

    static constexpr std::size_t kSmartMaxAttributes = 30;
    Reader in_;
};

// nlohmann's message without its "[json.exception...] " prefix; it names line and column.
std::string ErrorText(const json::exception& error) {
    const std::string what = error.what();
    const auto end = what.find("] ");
    return end == std::string::npos ? what : what.substr(end + 2);
}

// Where the JSON reader is in the document, as a field path ("disks[1].drive"), so that a
// value the reader itself refuses is named like any other bad field.
class DocumentPosition {
  public:
    bool Follow(json::parse_event_t event, const json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                frames_.push_back({false, {}, 0});
                break;
            case json::parse_event_t::array_start:
                frames_.push_back({true, {}, 0});
                break;
            case json::parse_event_t::key:
                frames_.back().key = parsed.get<std::string>();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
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
    const auto first = what.find('\'');
    const auto last = what.rfind('\'');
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
        root = json::parse(text.begin(), text.end(),
                           [&position](int, json::parse_event_t event, json& parsed) {
                               return position.Follow(event, parsed);
                           });
    } catch (const json::parse_error& error) {
        throw ScenarioError(name + ": not valid JSON (byte " + std::to_string(error.byte) +
                            "): " + ErrorText(error));
    } catch (const json::out_of_range& error) {
        // A number beyond the range of a double: refused like any number out of its range.
        Reader(name).Fail(position.Path(), OverflowText(error));
    } catch (const json::exception& error) {
        Reader(name).Fail(position.Path(), ErrorText(error));
    }
    // Everything is read into a fresh scenario, handed out only when the whole file is valid.
    return ScenarioParser(name).Parse(root);
}

Scenario LoadScenarioFile(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw ScenarioError(name + ": cannot be read: no such file");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw ScenarioError(name + ": cannot be read: not a regular file");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ScenarioError(name + ": cannot be read: the file cannot be opened");
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        throw ScenarioError(name + ": cannot be read: a read error occurred");
    }
    return ParseScenario(text.str(), name);
}

}  // namespace raid::sim
