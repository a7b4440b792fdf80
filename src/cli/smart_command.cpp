/*
 * Runs the smart command. It opens a discovery session, keeps the enclosures that match the device
 * option, reads each one's SMART thresholds and data, and builds a JSON document with one report
 * per drive, printed as JSON or as text. Each enclosure is read through a one-entry selection
 * built from its own list entry and runtime record, so every result lands in slot 0 of the read.
 * The exit code ORs every drive's verdict bits, its failed reads and a failed trace write.
 */
#include "cli/smart_command.hpp"

#include <cstdio>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/enclosure_choice.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/json_output.hpp"
#include "cli/nothing_found.hpp"
#include "device/command_codes.hpp"
#include "model/ata_text.hpp"
#include "model/smart_attributes.hpp"
#include "model/status_text.hpp"
#include "monitor/smart_read.hpp"
#include "pages/smart_page.hpp"

namespace raid::cli {

namespace {

using nlohmann::json;
namespace status = model::status;

constexpr std::string_view kUnknown = "unknown";

// One enclosure as the SMART read addresses it: its own one-entry device list, so that any
// enclosure found can be read, not only the first two.
struct Target {
    std::size_t position = 0;
    // The list entry's drive bits; the enclosure's status record is also indexed by this number.
    std::uint8_t drive = 0;
    std::string path;
};

// Position shown one-based; without a path, the physical drive number is named instead.
std::string EnclosureName(const Target& target) {
    return fmt::format(
        "Device{} ({})", target.position + 1,
        target.path.empty() ? fmt::format("physical drive {}", target.drive) : target.path);
}

std::string_view SectorFormatAnswer(const model::DriveSmart& drive) {
    // When word 106 holds a code rather than a sector format, the answer is unknown.
    if (model::IsSectorFormatCode(drive)) {
        return kUnknown;
    }
    return drive.sector_format == model::smart::kSectorFormat4K ? "yes" : "no";
}

// What went wrong with one read of one drive, or nothing.
std::optional<std::string> ReadFailure(const monitor::SmartDriveOutcome& outcome,
                                       std::string_view what) {
    // An absent drive or a complete read is no failure; only a drive that answered in part is
    // reported.
    if (!outcome.read || outcome.complete) {
        return std::nullopt;
    }
    return fmt::format("reading the SMART {} failed ({}): the drive did not answer in full", what,
                       device::DescribeResult(outcome.last_failure));
}

struct DriveReport {
    json document;
    int bits = kExitOk;
};

DriveReport ReportDrive(const Target& target, std::size_t j, const EnclosureSmart& read) {
    // Status records keep their indexing by drive number, while SMART results sit in slot 0
    // because the read saw a one-entry list.
    const model::StatusSector& record = read.records.status[target.drive];
    const model::DriveSmart& drive = read.smart.drives[0][j];
    const monitor::SmartDriveOutcome& data = read.data.drives[0][j];
    const monitor::SmartDriveOutcome& thresholds = read.thresholds.drives[0][j];
    DriveReport report;
    json& out = report.document;
    const auto& fields = status::kDrives[j];
    out["drive"] = fmt::format("HDD{}", j + 1);
    out["present"] = data.read;
    out["model"] = data.read ? json(model::Latin1ToUtf8(model::DriveModelText(
                                   std::span(record).subspan(fields.model, status::kModelSize))))
                             : json(nullptr);
    json failures = json::array();
    // Each partial read is both recorded in the report and passed to Fail.
    for (const auto& failure : {ReadFailure(data, "data"), ReadFailure(thresholds, "thresholds")}) {
        if (failure) {
            failures.push_back(*failure);
            Fail(fmt::format("{} HDD{}: {}; its verdict is unknown", EnclosureName(target), j + 1,
                             *failure));
        }
    }
    out["failed_reads"] = failures;
    const std::vector<model::SmartAttributeRow> rows =
        data.read ? model::SmartAttributeRows(drive.data, drive.thresholds)
                  : std::vector<model::SmartAttributeRow>{};
    json attributes = json::array();
    for (const model::SmartAttributeRow& row : rows) {
        attributes.push_back({{"id", row.id},
                              {"name", pages::SmartAttributeName(row.id)},
                              {"value", row.value},
                              {"worst", row.worst},
                              {"threshold", row.threshold},
                              {"raw", row.raw},
                              {"raw_hex", pages::SmartRawText(row.raw)},
                              {"verdict", pages::SmartLevelText(row.level)}});
    }
    out["attributes"] = attributes;
    out["overall"] = nullptr;
    // Any failed read also leaves overall null, since Verdict rejects the same partial reads.
    if (const std::optional<model::SmartVerdict> verdict = read.Verdict(j)) {
        out["overall"] = model::SmartVerdictWord(*verdict);
        report.bits |= VerdictBits(*verdict);
    }
    if (!failures.empty()) {
        report.bits |= kExitCommandFailed;
    }
    // Null for an absent drive; PrintDrive returns before reading these when present is false.
    out["sector_4k"] = data.read ? json(SectorFormatAnswer(drive)) : json(nullptr);
    out["word_106"] = data.read ? json(drive.sector_format) : json(nullptr);
    out["word_106_is_code"] = data.read ? json(model::IsSectorFormatCode(drive)) : json(nullptr);
    return report;
}

// Null reads "unknown", a string gives its text, and anything else gives its JSON form, such as 5
// for a number.
std::string Text(const json& value) {
    if (value.is_null()) {
        return std::string(kUnknown);
    }
    return value.is_string() ? value.get<std::string>() : value.dump();
}

void PrintDrive(const json& d) {
    if (!d["present"].get<bool>()) {
        fmt::print("  {}: no drive in service\n", Text(d["drive"]));
        return;
    }
    fmt::print("  {}: {}\n", Text(d["drive"]), Text(d["model"]));
    fmt::print("    SMART overall: {}\n", Text(d["overall"]));
    // Reached only for present drives, whose word_106 is a number rather than null.
    const std::uint32_t word = d["word_106"].get<std::uint32_t>();
    fmt::print("    4K sectors:    {} ({}=0x{:04X})\n", Text(d["sector_4k"]),
               d["word_106_is_code"].get<bool>() ? "code" : "word 106", word);
    if (d["attributes"].empty()) {
        fmt::print("    no SMART attributes\n");
        return;
    }
    fmt::print("    {:>3}  {:<34} {:>5} {:>5} {:>9}  {:>15}  {}\n", "ID", "Attribute", "Value",
               "Worst", "Threshold", "Raw", "Verdict");
    for (const json& a : d["attributes"]) {
        fmt::print("    {:>3}  {:<34} {:>5} {:>5} {:>9}  {:>15}  {}\n", a["id"].get<int>(),
                   Text(a["name"]), a["value"].get<int>(), a["worst"].get<int>(),
                   a["threshold"].get<int>(), a["raw"].get<std::uint64_t>(), Text(a["verdict"]));
    }
}

int Refuse(const SmartOptions& options, const std::string& message, int exit_code) {
    Fail(message);
    // In JSON mode a document with no enclosures plus the error is still printed, so the output
    // stays valid JSON.
    if (options.target.json) {
        fmt::print("{}\n", DumpJson({{"enclosures", json::array()}, {"error", message}}, 2));
    }
    return exit_code;
}

}  // namespace

int VerdictBits(model::SmartVerdict verdict) {
    // A good verdict adds no bits; error and warning map to their own exit bits, which RunSmart
    // ORs together across drives.
    switch (verdict) {
        case model::SmartVerdict::kError:
            return kExitSmartError;
        case model::SmartVerdict::kWarning:
            return kExitSmartWarning;
        case model::SmartVerdict::kGood:
            break;
    }
    return kExitOk;
}

std::optional<model::SmartVerdict> EnclosureSmart::Verdict(std::size_t drive) const {
    const monitor::SmartDriveOutcome& read = data.drives[0][drive];
    const monitor::SmartDriveOutcome& limits = thresholds.drives[0][drive];
    // Unread thresholds do not block a verdict, but partly read ones do; unread or partial data
    // always does.
    if (!read.read || !read.complete || (limits.read && !limits.complete)) {
        return std::nullopt;
    }
    const model::DriveSmart& block = smart.drives[0][drive];
    const std::vector<model::SmartAttributeRow> rows =
        model::SmartAttributeRows(block.data, block.thresholds);
    // No attribute rows means no verdict, not a good one.
    if (rows.empty()) {
        return std::nullopt;
    }
    return model::SmartVerdictOf(model::SmartOverall(rows));
}

void ReadEnclosureSmart(DiscoverySession& session, std::size_t position, EnclosureSmart& out) {
    const model::DeviceList& list = session.selection().published;
    model::DeviceSelection selection;
    // The enclosure's entry and runtime record are moved into slot 0, so the read addresses it as
    // the only device; the other records are copied as they are.
    selection.published.entries[0] = list.entries.at(position);
    selection.published.count = 1;
    out.records = session.records();
    out.records.runtime[0] = session.records().runtime[position];
    platform::NoMessagePump pump;
    device::CommandChannel channel(session.transport(), session.clock(), pump, selection);
    monitor::SmartRead read({channel, selection, out.records, out.smart});
    // Thresholds are read before data; each outcome is kept per drive for ReportDrive and Verdict.
    out.thresholds = read.ReadSmart(device::kSmartReadThresholds);
    out.data = read.ReadSmart(device::kSmartReadData);
}

int RunSmart(const SmartOptions& options) {
    std::string error;
    auto session = DiscoverySession::Open(options.target.session, error);
    if (!session) {
        return Refuse(options, error, kExitBadInput);
    }
    // The published list and the per-position facts read below come from this discovery.
    session->Discover();
    const model::DeviceList& list = session->selection().published;
    std::vector<Target> targets;
    for (std::size_t position = 0; position < list.count; ++position) {
        Target target{position,
                      static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask),
                      session->pass().facts[position].disk.path};
        // An empty device option takes every enclosure found.
        if (options.target.device.empty() ||
            MatchesDevice(target.drive, target.path, options.target.device)) {
            targets.push_back(target);
        }
    }
    if (targets.empty()) {
        const NothingFoundReport nothing = ExplainNothingFound(*session, options.target.device);
        return Refuse(options, nothing.error, nothing.exit_code);
    }
    int exit_code = kExitOk;
    json enclosures = json::array();
    for (const Target& target : targets) {
        EnclosureSmart read;
        ReadEnclosureSmart(*session, target.position, read);
        json drives = json::array();
        for (std::size_t j = 0; j < model::kSmartDrives; ++j) {
            // Drive option 0 reports both drives, and 1 or 2 reports only that one, compared
            // against j + 1.
            if (options.drive != 0 && static_cast<std::size_t>(options.drive) != j + 1) {
                continue;
            }
            DriveReport report = ReportDrive(target, j, read);
            // Bits from every drive are ORed, so a warning on one drive and an error on another
            // yield both bits.
            exit_code |= report.bits;
            drives.push_back(std::move(report.document));
        }
        enclosures.push_back({{"device", fmt::format("Device{}", target.position + 1)},
                              {"drive_number", target.drive},
                              {"path", target.path},
                              {"drives", drives}});
    }
    json document{{"enclosures", enclosures}};
    // A failed trace write is reported in both output forms and adds kExitBadInput, but the SMART
    // results are still printed.
    if (!session->FinishTrace()) {
        const std::string problem = "writing the trace file failed";
        Fail(problem);
        document["error"] = problem;
        exit_code |= kExitBadInput;
    }
    if (options.target.json) {
        fmt::print("{}\n", DumpJson(document, 2));
        return exit_code;
    }
    for (std::size_t i = 0; i < enclosures.size(); ++i) {
        const json& e = enclosures[i];
        // Text output is printed from the same JSON, with a blank line before every enclosure
        // after the first.
        fmt::print("{}{}: physical drive {} ({})\n", i == 0 ? "" : "\n", Text(e["device"]),
                   e["drive_number"].get<int>(),
                   e["path"].get<std::string>().empty() ? "no path" : Text(e["path"]));
        for (const json& d : e["drives"]) {
            PrintDrive(d);
        }
    }
    return exit_code;
}

}  // namespace raid::cli
