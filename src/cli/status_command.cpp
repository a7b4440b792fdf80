/*
 * Implements the status and scan commands on top of a discovery session. RunStatus opens the
 * session, runs discovery and builds one EnclosureView per entry of the published device list. It
 * keeps the views that match --device and, with --smart, adds each drive's SMART verdict. It then
 * ORs every view's state bits into the exit status and prints one JSON document or a text block
 * per enclosure. The text is rendered from the same JSON, so a null shows as "unknown". RunScan
 * instead lists the probed physical disks and each enclosure's identity fields. Both finish the
 * trace before printing.
 */
#include "cli/status_command.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/enclosure_choice.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/json_output.hpp"
#include "cli/nothing_found.hpp"
#include "cli/smart_command.hpp"
#include "device/command_result.hpp"
#include "model/ata_text.hpp"
#include "model/drive_state.hpp"
#include "model/health_verdict.hpp"
#include "model/smart_verdict.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"

namespace raid::cli {

using model::DriveSerialText;
using model::HealthVerdict;
using model::JudgeHealth;
using model::SensorsReported;
using model::TrimmedField;

namespace {

namespace status = model::status;
namespace shown = model::shown;
using nlohmann::json;

// The word the text output prints for any value that is null in the JSON, meaning it could not be
// read.
constexpr std::string_view kUnknown = "unknown";

// The enclosure's texts are Latin-1 bytes; JSON and the terminal take UTF-8.
json Utf8(const std::string& latin1) {
    return json(model::Latin1ToUtf8(latin1));
}

// One enclosure as the status page and the event log describe it.
struct EnclosureView {
    // Index in the published list, so position + 1 is the N of "DeviceN". facts and reads are also
    // indexed by position.
    std::size_t position = 0;
    std::uint8_t drive = 0;
    device::PhysicalDiskInfo disk;
    discovery::EnclosureFacts facts;
    // record and info point into the session's records and are indexed by physical drive number,
    // not by position. A view is only usable while its session lives.
    const model::StatusSector* record = nullptr;
    const model::InfoRecord* info = nullptr;
    model::StatusReads reads;
    // Each drive's overall SMART verdict, when it was asked for and read in full.
    model::SmartFindings smart{};

    // False when a read that fills the part failed: the record holds nothing current for it.
    bool known(std::uint8_t part) const { return (model::UnknownParts(reads) & part) == 0; }
    // Whether the enclosure reports fan and temperature; nullopt when that is not known (the
    // controller information was not read, or the fill that records it did not run).
    std::optional<bool> sensors() const { return SensorsReported(*record, reads); }
    // Meaningful only when known(shown::kCapacity). Otherwise the record holds nothing current for
    // it.
    std::uint64_t capacity() const {
        return model::CapacitySectors(*record, status::kSystemCapacity);
    }
    std::uint8_t rebuild_status() const { return (*record)[status::kRebuildStatus]; }
    bool rebuilding() const { return rebuild_status() == model::kRebuildRunning; }
    // The enclosure's model from the controller information record: ATA text is byte-swapped, so
    // it is unswapped before trimming.
    std::string model() const {
        return TrimmedField(model::UnswapAtaText(
            std::span(*info).subspan(model::info::kModel, model::info::kModelSize)));
    }
    // For example, position 0 with path "/dev/sdb" gives "Device1 (/dev/sdb)". With an empty path
    // and drive 3 it gives "Device1 (physical drive 3)".
    std::string name() const {
        return fmt::format("Device{} ({})", position + 1,
                           disk.path.empty() ? fmt::format("physical drive {}", drive) : disk.path);
    }
};

// Builds the views in list order, one per published entry, including enclosures that --device will
// filter out later.
std::vector<EnclosureView> Enclosures(DiscoverySession& session) {
    std::vector<EnclosureView> views;
    const auto& list = session.selection().published;
    for (std::size_t position = 0; position < list.count; ++position) {
        EnclosureView view;
        view.position = position;
        // The low bits of a list entry hold the physical drive number that indexes the record
        // arrays.
        view.drive = static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask);
        view.facts = session.pass().facts[position];
        view.disk = view.facts.disk;
        view.record = &session.records().status[view.drive];
        view.info = &session.records().information[view.drive];
        view.reads = session.records().runtime[position].reads;
        views.push_back(view);
    }
    return views;
}

// An empty --device matches every enclosure.
bool Matches(const EnclosureView& view, const std::string& device) {
    return device.empty() || MatchesDevice(view.drive, view.disk.path, device);
}

// The drive's model, serial and capacity were read: it is not absent, and the record holds
// something for it (discovery leaves the texts of a drive that is only inserted unread).
bool DriveTextsRead(const model::StatusSector& record, int drive) {
    const auto& fields = status::kDrives[static_cast<std::size_t>(drive)];
    const model::DriveState state = model::DriveStateOf(record, drive);
    // An absent drive, or one whose state could not be told, has no texts worth showing.
    if (state == model::DriveState::kAbsent || state == model::DriveState::kUnknown) {
        return false;
    }
    // A model field made only of NUL or space bytes counts as blank. A blank model still counts as
    // read when the capacity is non-zero.
    const auto blank = [](std::uint8_t byte) { return byte == 0 || byte == ' '; };
    const auto model = std::span(record).subspan(fields.model, status::kModelSize);
    return !std::all_of(model.begin(), model.end(), blank) ||
           model::CapacitySectors(record, fields.capacity) != 0;
}

json DriveJson(const EnclosureView& view, int drive) {
    const auto& fields = status::kDrives[static_cast<std::size_t>(drive)];
    const auto& record = *view.record;
    const std::optional<model::SmartFinding>& smart = view.smart[static_cast<std::size_t>(drive)];
    // Every key is always present so JSON consumers see a fixed shape. smart is filled whether or
    // not the drive part of the status was read.
    json out{{"state", nullptr},
             {"model", nullptr},
             {"serial", nullptr},
             {"capacity_text", nullptr},
             {"capacity_sectors", nullptr},
             {"smart", smart ? json(model::SmartVerdictWord(smart->verdict)) : json(nullptr)}};
    // With the drive part unread, only "smart" can be non-null.
    if (!view.known(shown::kDrives)) {
        return out;
    }
    out["state"] = model::DriveStateText(record, drive);
    // The state is shown for an inserted drive, but model, serial and capacity stay null until
    // discovery has read them.
    if (DriveTextsRead(record, drive)) {
        const std::uint64_t sectors = model::CapacitySectors(record, fields.capacity);
        out["model"] = Utf8(
            model::DriveModelText(std::span(record).subspan(fields.model, status::kModelSize)));
        out["serial"] = Utf8(DriveSerialText(record, drive));
        out["capacity_text"] = model::CapacityText(sectors);
        out["capacity_sectors"] = sectors;
    }
    return out;
}

json FailedReadsJson(const model::StatusReads& reads) {
    // One object per failed read, in the order of kStatusReadCommands. The array is empty when
    // every read succeeded.
    json out = json::array();
    for (const model::StatusReadCommand& command : model::kStatusReadCommands) {
        if (const auto failure = reads.Failure(command.read)) {
            out.push_back({{"command", fmt::format("0x{:02X}", command.code)},
                           {"action", command.action},
                           {"result", reads.Cause(command.read)}});
        }
    }
    return out;
}

json EnclosureJson(const EnclosureView& view) {
    const auto& record = *view.record;
    // The verdict weighs the status record, the failed reads and any SMART findings, so a SMART
    // Error or Warning can change the health shown.
    const HealthVerdict verdict = JudgeHealth(record, view.reads, view.smart);
    const bool capacity = view.known(shown::kCapacity);
    const bool rebuild = view.known(shown::kRebuild);
    const std::optional<bool> sensors = view.sensors();
    // Sensors that are unknown are treated like sensors not reported, so fan and temperature are
    // null in both cases. PrintEnclosure asks sensors() again to tell them apart.
    const bool reported = sensors.value_or(false);
    json out{
        {"device", fmt::format("Device{}", view.position + 1)},
        {"drive_number", view.drive},
        {"path", view.disk.path},
        {"stable_id", view.disk.stable_id.empty() ? json(nullptr) : json(view.disk.stable_id)},
        {"marker_pair", view.facts.bridge_type},
        {"model", Utf8(view.model())},
        {"health", verdict.health},
        {"verdict", Utf8(verdict.text)},
        {"action", verdict.action.empty() ? json(nullptr) : Utf8(verdict.action)},
        {"failed_reads", FailedReadsJson(view.reads)},
        {"mode", view.known(shown::kMode) ? json(model::RaidModeName(record[status::kRaidMode]))
                                          : json(nullptr)},
        {"firmware", Utf8(model::InfoFirmwareText(*view.info))},
        {"capacity_text", capacity ? json(model::CapacityText(view.capacity())) : json(nullptr)},
        {"capacity_sectors", capacity ? json(view.capacity()) : json(nullptr)},
        {"rebuild_status",
         rebuild ? json(model::RebuildStatusText(view.rebuild_status())) : json(nullptr)},
        {"rebuild_percent",
         rebuild && view.rebuilding() ? json(record[status::kProgressPercent]) : json(nullptr)},
        {"fan_rpm",
         reported ? json(model::ReadLittleEndian(record, status::kFanRpm, 2)) : json(nullptr)},
        {"temperature", reported ? json(record[status::kTemperature]) : json(nullptr)}};
    out["drives"] = json::array({DriveJson(view, 0), DriveJson(view, 1)});
    return out;
}

// A JSON value as the text output shows it; null is a value that could not be read.
std::string Shown(const json& value) {
    // Strings print without JSON quotes, and numbers and other values print as dumped, for example
    // 5400 prints as "5400".
    if (value.is_null()) {
        return std::string(kUnknown);
    }
    return value.is_string() ? value.get<std::string>() : value.dump();
}

void PrintEnclosure(const EnclosureView& view) {
    // Rendered from EnclosureJson so the text and --json outputs cannot disagree.
    const json e = EnclosureJson(view);
    fmt::print("Device{}: physical drive {} ({}), {}\n", view.position + 1, view.drive,
               view.disk.path.empty() ? "no path" : view.disk.path, Shown(e["model"]));
    fmt::print("  {}\n", Shown(e["verdict"]));
    if (!e["action"].is_null()) {
        fmt::print("  What to do:  {}\n", Shown(e["action"]));
    }
    fmt::print("  Mode:        {}\n", Shown(e["mode"]));
    if (e["capacity_sectors"].is_null()) {
        fmt::print("  Capacity:    {}\n", kUnknown);
    } else {
        fmt::print("  Capacity:    {} ({} sectors)\n", Shown(e["capacity_text"]),
                   Shown(e["capacity_sectors"]));
    }
    fmt::print("  Firmware:    {}\n", Shown(e["firmware"]));
    const std::optional<bool> sensors = view.sensors();
    // value_or(true) prints the fan and temperature lines when the sensors are reported or
    // unknown, the latter as "unknown". They are left out only when the enclosure is known not to
    // report them.
    if (sensors.value_or(true)) {
        fmt::print("  Fan:         {}\n",
                   sensors ? Shown(e["fan_rpm"]) + " rpm" : std::string(kUnknown));
        fmt::print("  Temperature: {}\n",
                   sensors ? Shown(e["temperature"]) + " C" : std::string(kUnknown));
    }
    // The percent is appended only while a rebuild runs, for example "running, 42 %" when the
    // rebuild text reads "running".
    const json& rebuild = e["rebuild_status"];
    fmt::print(
        "  Rebuild:     {}{}\n", Shown(rebuild),
        e["rebuild_percent"].is_null() ? "" : fmt::format(", {} %", Shown(e["rebuild_percent"])));
    for (int drive = 0; drive < 2; ++drive) {
        const json& d = e["drives"][static_cast<std::size_t>(drive)];
        const std::string smart =
            d["smart"].is_null() ? std::string() : ", SMART " + Shown(d["smart"]);
        // A null model means the drive's texts were not read or the drive part is unknown: only
        // the state and any SMART verdict are printed.
        if (d["model"].is_null()) {
            fmt::print("  HDD{}:        {}{}\n", drive + 1, Shown(d["state"]), smart);
            continue;
        }
        fmt::print("  HDD{}:        {}, {}, serial {}, {} ({} sectors){}\n", drive + 1,
                   Shown(d["state"]), Shown(d["model"]), Shown(d["serial"]),
                   Shown(d["capacity_text"]), Shown(d["capacity_sectors"]), smart);
    }
}

// Ends a command that has nothing to show: the error line and, for --json, a document that
// says the same.
int Refuse(const StatusOptions& options, json document, const std::string& message, int exit_code) {
    // The error line is always written. The JSON document with its "error" key is printed only for
    // --json, and the caller's exit code is returned as is.
    Fail(message);
    if (options.json) {
        document["error"] = message;
        fmt::print("{}\n", DumpJson(document, 2));
    }
    return exit_code;
}

std::string NothingFound(const StatusOptions& options) {
    return options.device.empty() ? std::string("no enclosure found")
                                  : fmt::format("no enclosure found at {}", options.device);
}

}  // namespace

int ArrayStateBits(const model::StatusSector& record, const model::StatusReads& reads) {
    // Starts from the command-failed bit when any status read failed. The drive and rebuild bits
    // below come only from parts that were read.
    int bits = reads.AnyFailed() ? kExitCommandFailed : kExitOk;
    const std::uint8_t unknown = model::UnknownParts(reads);
    if ((unknown & shown::kDrives) == 0) {
        for (int drive = 0; drive < 2; ++drive) {
            const model::DriveState state = model::DriveStateOf(record, drive);
            if (state == model::DriveState::kFailed) {
                bits |= kExitDriveFailed;
            } else if (state != model::DriveState::kInService) {
                // Any state other than in service or failed counts as missing, including an
                // inserted drive and an unreadable state.
                bits |= kExitDriveMissing;
            }
        }
    }
    // An unread rebuild part never sets the rebuilding bit, even if the stale byte says running.
    if ((unknown & shown::kRebuild) == 0 &&
        record[status::kRebuildStatus] == model::kRebuildRunning) {
        bits |= kExitRebuilding;
    }
    return bits;
}

void ReportFailedReads(std::string_view who, const model::StatusReads& reads,
                       std::string_view consequence) {
    // Walks the same command table as FailedReadsJson, so the error lines and the JSON's
    // failed_reads list the same reads in the same order.
    for (const model::StatusReadCommand& command : model::kStatusReadCommands) {
        if (const auto failure = reads.Failure(command.read)) {
            Fail(fmt::format("{}: {} failed (result {}); {}", who, command.action,
                             reads.Cause(command.read), consequence));
        }
    }
}

int RunStatus(const StatusOptions& options) {
    const json empty{{"enclosures", json::array()}};
    std::string error;
    auto session = DiscoverySession::Open(options.session, error);
    if (!session) {
        return Refuse(options, empty, error, kExitBadInput);
    }
    // Discovery must run before Enclosures reads the session's list, pass facts and records.
    session->Discover();
    std::vector<EnclosureView> shown;
    for (const EnclosureView& view : Enclosures(*session)) {
        if (Matches(view, options.device)) {
            shown.push_back(view);
        }
    }
    if (shown.empty()) {
        // When nothing matched, ExplainNothingFound chooses both the message and the exit code.
        const NothingFoundReport nothing = ExplainNothingFound(*session, options.device);
        return Refuse(options, empty, nothing.error, nothing.exit_code);
    }
    int exit_code = kExitOk;
    if (options.smart) {
        for (EnclosureView& view : shown) {
            EnclosureSmart read;
            // ReadEnclosureSmart reads this enclosure as the first of a one-entry list, which is
            // why its drives are read.smart.drives[0].
            ReadEnclosureSmart(*session, view.position, read);
            for (std::size_t drive = 0; drive < view.smart.size(); ++drive) {
                // Verdict is empty unless both SMART reads arrived in full. In that case the
                // drive's smart stays empty, shows as null, and adds no exit bits.
                if (const std::optional<model::SmartVerdict> verdict = read.Verdict(drive)) {
                    view.smart[drive] =
                        model::SmartFindingOf(read.smart.drives[0][drive], *verdict);
                    exit_code |= VerdictBits(*verdict);
                }
            }
        }
    }
    json all = json::array();
    for (const EnclosureView& view : shown) {
        // State bits and failed-read lines are produced for every shown enclosure, whether the
        // output is JSON or text.
        exit_code |= ArrayStateBits(*view.record, view.reads);
        ReportFailedReads(view.name(), view.reads, "the fields it fills are shown as unknown");
        all.push_back(EnclosureJson(view));
    }
    json document{{"enclosures", all}};
    // Finished after all device I/O, including the SMART reads. A failed trace write is reported
    // and flagged, but the output is still printed.
    if (!session->FinishTrace()) {
        const std::string problem = "writing the trace file failed";
        Fail(problem);
        document["error"] = problem;
        exit_code |= kExitBadInput;
    }
    if (options.json) {
        fmt::print("{}\n", DumpJson(document, 2));
    } else {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // A blank line separates consecutive enclosures. None goes before the first.
            fmt::print("{}", i == 0 ? "" : "\n");
            PrintEnclosure(shown[i]);
        }
    }
    return exit_code;
}

int RunScan(const StatusOptions& options) {
    std::string error;
    auto session = DiscoverySession::Open(options.session, error);
    if (!session) {
        return Refuse(options, {{"disks", json::array()}, {"enclosures", json::array()}}, error,
                      kExitBadInput);
    }
    session->Discover();
    json disks = json::array();
    // Every physical drive number the inventory has a disk for is listed, whether or not an
    // enclosure was found on it.
    for (std::uint8_t drive = 0; drive < device::kMaxPhysicalDrives; ++drive) {
        const auto disk = session->inventory().PhysicalDisk(drive);
        if (disk && (options.device.empty() || MatchesDevice(drive, disk->path, options.device))) {
            disks.push_back({{"drive_number", drive},
                             {"path", disk->path},
                             {"transport", device::BusName(disk->bus)},
                             {"result", DiskResult(*session, drive)}});
        }
    }
    json enclosures = json::array();
    for (const EnclosureView& view : Enclosures(*session)) {
        if (!Matches(view, options.device)) {
            continue;
        }
        // Builds the full status JSON only to copy its identity fields, so scan shows the same
        // texts as status.
        json e = EnclosureJson(view);
        enclosures.push_back(
            {{"device", e["device"]},
             {"drive_number", view.drive},
             {"entry",
              fmt::format("0x{:02X}", session->selection().published.entries[view.position])},
             {"path", e["path"]},
             {"stable_id", e["stable_id"]},
             {"marker_pair", view.facts.bridge_type},
             {"firmware", e["firmware"]},
             {"firmware_type", view.facts.firmware_type},
             {"model", e["model"]},
             {"capabilities", fmt::format("0x{:02X}", view.facts.capability)}});
    }
    json document{{"disks", disks}, {"enclosures", enclosures}};
    int exit_code = kExitOk;
    // Finding no enclosure sets the no-enclosure bit even when disks were listed, and the document
    // still carries the disks.
    if (enclosures.empty()) {
        const std::string problem = NothingFound(options);
        Fail(problem);
        document["error"] = problem;
        exit_code |= kExitNoEnclosure;
    }
    if (!session->FinishTrace()) {
        const std::string problem = "writing the trace file failed";
        Fail(problem);
        document["error"] = problem;
        exit_code |= kExitBadInput;
    }
    if (options.json) {
        fmt::print("{}\n", DumpJson(document, 2));
    } else {
        fmt::print("Disks probed: {}\n", disks.size());
        for (const auto& d : disks) {
            fmt::print("  physical drive {}: {} ({}): {}\n", d["drive_number"].get<int>(),
                       d["path"].get<std::string>(), d["transport"].get<std::string>(),
                       d["result"].get<std::string>());
        }
        fmt::print("Enclosures found: {}\n", enclosures.size());
        for (const auto& e : enclosures) {
            fmt::print(
                "  {}: physical drive {} ({}), entry {}, marker pair {}, firmware {}, "
                "model \"{}\", capabilities {}\n",
                e["device"].get<std::string>(), e["drive_number"].get<int>(),
                e["path"].get<std::string>(), e["entry"].get<std::string>(),
                e["marker_pair"].get<int>(), e["firmware"].get<std::string>(),
                e["model"].get<std::string>(), e["capabilities"].get<std::string>());
        }
    }
    return exit_code;
}

}  // namespace raid::cli
