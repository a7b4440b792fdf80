/*
 * Turns the engine's published enclosures into a Prometheus text exposition of gauges and rewrites
 * a metrics file with it. CollectMetrics reads each listed enclosure's status sector, info record,
 * read results and SMART data into EnclosureMetrics. MetricsFile::Update merges those into the
 * enclosures seen so far, matched by path and id, and marks the rest down. ExpositionText then
 * renders every family in a fixed order, each opened by a Family that writes HELP and TYPE before
 * its samples. The text goes out through FileOutput's Open, Write and Commit.
 */
#include "cli/metrics_file.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "device/command_target.hpp"
#include "model/ata_text.hpp"
#include "model/drive_state.hpp"
#include "model/health_verdict.hpp"
#include "model/smart_verdict.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"
#include "pages/smart_page.hpp"
#include "platform/file_output.hpp"

namespace raid::cli {

using model::JudgeHealth;
using model::SensorsReported;
using model::TrimmedField;

namespace {

namespace status = model::status;

// A label value in the exposition format: backslash, double quote and line feed escaped.
std::string Escaped(std::string_view value) {
    // Each character maps to itself or to a two-character escape, so the input size is a lower
    // bound for the reserve; for example a"b becomes a\"b.
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One metric family: its name, help text and samples.
class Family {
  public:
    // The header is written at once, so a family with no samples still appears with its HELP and
    // TYPE. Families append to the same string, so only one may be open at a time. name_ is a
    // view, so the name must outlive the Family; every caller here passes a literal.
    Family(std::string& out, std::string_view name, std::string_view help)
        : out_(out), name_(name) {
        out_ += fmt::format("# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
    }
    void Sample(std::string_view labels, double value) {
        if (labels.empty()) {
            // An unlabelled sample is just name and value, as the refresh timestamp uses.
            out_ += fmt::format("{} {}\n", name_, value);
        } else {
            // The doubled braces are fmt's escape for literal braces, giving for example
            // raid_drive_present{device="Device1",...} 1.
            out_ += fmt::format("{}{{{}}} {}\n", name_, labels, value);
        }
    }

  private:
    std::string& out_;
    std::string_view name_;
};

std::string EnclosureLabels(const EnclosureMetrics& e) {
    return fmt::format(R"(device="{}",path="{}",id="{}")", Escaped(e.device), Escaped(e.path),
                       Escaped(e.id));
}

std::string DriveLabels(const EnclosureMetrics& e, std::size_t drive) {
    // The bay index is zero-based but the label counts from one: index 0 gives drive="HDD1".
    return fmt::format(R"({},drive="HDD{}")", EnclosureLabels(e), drive + 1);
}

// The states of a listed enclosure; one that has gone shows as raid_enclosure_up 0 instead.
constexpr std::array<model::Health, 5> kHealthStates{
    model::Health::kHealthy, model::Health::kAttention, model::Health::kRebuilding,
    model::Health::kDegraded, model::Health::kUnknown};

// The value of a verdict: 0 Good, 1 Warning, 2 Error.
double VerdictValue(model::SmartVerdict verdict) {
    switch (verdict) {
        case model::SmartVerdict::kError:
            return 2;
        case model::SmartVerdict::kWarning:
            return 1;
        case model::SmartVerdict::kGood:
            break;
    }
    // kGood breaks out of the switch to this 0, as does any value no case names.
    return 0;
}

double Flag(bool value) {
    return value ? 1 : 0;
}

}  // namespace

std::string ExpositionText(std::span<const EnclosureMetrics> enclosures,
                           double refreshed_at_seconds) {
    std::string out;
    // Visits only enclosures still listed, so every family except raid_enclosure_up leaves out
    // enclosures that have gone.
    const auto up = [&](const auto& each) {
        for (const EnclosureMetrics& e : enclosures) {
            if (e.up) {
                each(e);
            }
        }
    };
    {
        Family f(out, "raid_enclosure_up",
                 "1 when the enclosure is listed, 0 when it was seen and has gone.");
        // Every enclosure, gone ones included, so a vanished enclosure shows as 0 here rather than
        // disappearing.
        for (const EnclosureMetrics& e : enclosures) {
            f.Sample(EnclosureLabels(e), Flag(e.up));
        }
    }
    {
        Family f(out, "raid_enclosure_info", "The enclosure's model, firmware and RAID mode.");
        up([&](const EnclosureMetrics& e) {
            f.Sample(fmt::format(R"({},model="{}",firmware="{}",mode="{}")", EnclosureLabels(e),
                                 Escaped(e.model), Escaped(e.firmware), Escaped(e.mode)),
                     1);
        });
    }
    {
        Family f(out, "raid_enclosure_health",
                 "1 for the enclosure's state: healthy, attention (a SMART warning or error), "
                 "rebuilding, degraded or unknown.");
        up([&](const EnclosureMetrics& e) {
            // Five samples per enclosure, one per state: 1 where the enclosure's health text
            // equals that state's word, 0 for the rest.
            for (const model::Health state : kHealthStates) {
                const std::string_view word = model::HealthWord(state);
                f.Sample(fmt::format(R"({},health="{}")", EnclosureLabels(e), word),
                         Flag(e.health == word));
            }
        });
    }
    {
        Family f(out, "raid_enclosure_rebuild_percent", "How far the running rebuild is.");
        up([&](const EnclosureMetrics& e) {
            // The percent is set only while a rebuild runs, so at other times no sample is
            // written.
            if (e.rebuild_percent) {
                f.Sample(EnclosureLabels(e), *e.rebuild_percent);
            }
        });
    }
    {
        Family f(out, "raid_enclosure_fan_rpm", "The enclosure's fan speed.");
        up([&](const EnclosureMetrics& e) {
            // Fan and temperature are set only when the sensors were reported, so an enclosure
            // without them has no samples here.
            if (e.fan_rpm) {
                f.Sample(EnclosureLabels(e), *e.fan_rpm);
            }
        });
    }
    {
        Family f(out, "raid_enclosure_temperature_celsius", "The enclosure's temperature.");
        up([&](const EnclosureMetrics& e) {
            if (e.temperature) {
                f.Sample(EnclosureLabels(e), *e.temperature);
            }
        });
    }
    // Nested inside up, so it skips the bays of gone enclosures and every bay whose drive status
    // could not be read.
    const auto drives = [&](const auto& each) {
        up([&](const EnclosureMetrics& e) {
            for (std::size_t j = 0; j < e.drives.size(); ++j) {
                if (e.drives[j].known) {
                    each(e, j, e.drives[j]);
                }
            }
        });
    };
    {
        Family f(out, "raid_drive_present", "1 when a drive is in the bay.");
        drives([&](const EnclosureMetrics& e, std::size_t j, const DriveMetrics& d) {
            f.Sample(DriveLabels(e, j), Flag(d.present));
        });
    }
    {
        Family f(out, "raid_drive_in_service", "1 when the drive is in service in the array.");
        drives([&](const EnclosureMetrics& e, std::size_t j, const DriveMetrics& d) {
            f.Sample(DriveLabels(e, j), Flag(d.in_service));
        });
    }
    {
        Family f(out, "raid_drive_failed", "1 when the drive has failed or its rebuild failed.");
        drives([&](const EnclosureMetrics& e, std::size_t j, const DriveMetrics& d) {
            f.Sample(DriveLabels(e, j), Flag(d.failed));
        });
    }
    {
        Family f(out, "raid_drive_smart_verdict",
                 "The drive's overall SMART verdict: 0 Good, 1 Warning, 2 Error.");
        drives([&](const EnclosureMetrics& e, std::size_t j, const DriveMetrics& d) {
            if (d.smart) {
                f.Sample(DriveLabels(e, j), VerdictValue(*d.smart));
            }
        });
    }
    {
        Family f(out, "raid_drive_smart_raw", "The raw value of a SMART attribute of the drive.");
        drives([&](const EnclosureMetrics& e, std::size_t j, const DriveMetrics& d) {
            for (const auto& [id, raw] : d.attributes) {
                // One sample per exported attribute the drive reported, labelled with the
                // attribute's id and its name.
                f.Sample(fmt::format(R"({},attribute="{}",name="{}")", DriveLabels(e, j), id,
                                     Escaped(pages::SmartAttributeName(id))),
                         static_cast<double>(raw));
            }
        });
    }
    {
        Family f(out, "raid_monitor_last_refresh_timestamp_seconds",
                 "When the monitor last refreshed the enclosures, in seconds since the epoch.");
        f.Sample("", refreshed_at_seconds);
    }
    return out;
}

std::vector<EnclosureMetrics> CollectMetrics(const monitor::MonitorEngine& engine) {
    std::vector<EnclosureMetrics> shown;
    // The position in the published list indexes the runtime reads and the SMART data; the drive
    // number taken from the entry indexes the status and info records, and at() throws if either
    // is out of range.
    const model::DeviceList& list = engine.selection().published;
    const model::EnclosureRecords& records = engine.records();
    for (std::size_t position = 0; position < list.count; ++position) {
        const std::uint8_t drive_number =
            static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask);
        const model::StatusSector& record = records.status.at(drive_number);
        const model::InfoRecord& info = records.information.at(drive_number);
        const model::StatusReads& reads = records.runtime.at(position).reads;
        const std::uint8_t unknown = model::UnknownParts(reads);
        EnclosureMetrics e;
        e.device = fmt::format("Device{}", position + 1);
        // When several disks carry this drive number, the last one wins.
        for (const discovery::DiskOutcome& disk : engine.published_disks()) {
            if (disk.drive == drive_number) {
                e.path = disk.disk.path;
                e.id = disk.disk.stable_id;
            }
        }
        // No published disk matched, so the drive number stands in, for example "physical drive
        // 3".
        if (e.path.empty()) {
            e.path = fmt::format("physical drive {}", drive_number);
        }
        // The model field is byte-swapped ATA text; it is unswapped, trimmed and converted from
        // Latin-1 so that label values are UTF-8.
        e.model = model::Latin1ToUtf8(TrimmedField(model::UnswapAtaText(
            std::span(info).subspan(model::info::kModel, model::info::kModelSize))));
        e.firmware = model::Latin1ToUtf8(model::InfoFirmwareText(info));
        // Mode stays empty when its read failed, and the info family then exports mode="".
        if ((unknown & model::shown::kMode) == 0) {
            e.mode = model::RaidModeName(record[status::kRaidMode]);
        }
        e.health = std::string(
            JudgeHealth(record, reads, model::SmartFindingsOf(engine.Smart(), position)).health);
        // A rebuild percent is exported only when the rebuild field was read and says a rebuild is
        // running.
        if ((unknown & model::shown::kRebuild) == 0 &&
            record[status::kRebuildStatus] == model::kRebuildRunning) {
            e.rebuild_percent = record[status::kProgressPercent];
        }
        // An unknown answer counts as not reported. The fan speed is two bytes, little-endian, at
        // kFanRpm.
        if (SensorsReported(record, reads).value_or(false)) {
            e.fan_rpm = static_cast<unsigned>(model::ReadLittleEndian(record, status::kFanRpm, 2));
            e.temperature = record[status::kTemperature];
        }
        for (std::size_t j = 0; j < e.drives.size(); ++j) {
            DriveMetrics& d = e.drives[j];
            // The same drives-part flag applies to both bays, so either both drives are exported
            // or neither is.
            d.known = (unknown & model::shown::kDrives) == 0;
            const model::DriveState state = model::DriveStateOf(record, static_cast<int>(j));
            // A bay whose state is unknown counts as empty, not present.
            d.present = state != model::DriveState::kAbsent && state != model::DriveState::kUnknown;
            d.in_service = state == model::DriveState::kInService;
            d.failed = state == model::DriveState::kFailed;
            // SMART data exists only for the first kSmartEnclosures positions; drives beyond them
            // get no verdict and no attributes.
            if (position < model::kSmartEnclosures) {
                const model::DriveSmart& smart = engine.Smart().drives[position][j];
                if (smart.overall_known) {
                    d.smart = model::SmartVerdictOf(smart.overall);
                    for (const model::SmartAttributeRow& row :
                         model::SmartAttributeRows(smart.data, smart.thresholds)) {
                        // Only the wear attributes in kExportedSmartIds are kept, in the order
                        // SmartAttributeRows yields them.
                        if (std::find(kExportedSmartIds.begin(), kExportedSmartIds.end(), row.id) !=
                            kExportedSmartIds.end()) {
                            d.attributes.emplace_back(row.id, row.raw);
                        }
                    }
                }
            }
        }
        shown.push_back(std::move(e));
    }
    return shown;
}

bool MetricsFile::Update(std::vector<EnclosureMetrics> shown, double now_seconds,
                         std::string& error) {
    // Every enclosure seen since the start: those listed now as they are, the others down.
    for (EnclosureMetrics& seen : seen_) {
        // Everything is marked down first; an enclosure listed now is replaced by its fresh copy,
        // whose up defaults to true.
        seen.up = false;
    }
    for (EnclosureMetrics& now : shown) {
        // An enclosure that comes back at another path or id counts as new, and its old entry
        // stays down for the rest of the run.
        const auto same = std::find_if(seen_.begin(), seen_.end(), [&](const auto& seen) {
            return seen.path == now.path && seen.id == now.id;
        });
        if (same != seen_.end()) {
            *same = std::move(now);
        } else {
            seen_.push_back(std::move(now));
        }
    }
    // seen_ is updated before the write is tried, so a failed write loses nothing: the next
    // refresh rewrites the whole file.
    const std::string text = ExpositionText(seen_, now_seconds);
    std::string why;
    auto file = platform::FileOutput::Open(path_, why);
    // The checks short-circuit, so why holds the message of whichever step failed first, and
    // Commit runs only after a complete Write.
    if (!file || !file->Write(text, why) || !file->Commit(why)) {
        error = fmt::format("metrics file {}: {}", path_.string(), why);
        return false;
    }
    return true;
}

}  // namespace raid::cli
