#include "cli/status_command.hpp"

#include <charconv>
#include <cstdio>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "monitor/ata_text.hpp"
#include "monitor/status_text.hpp"

namespace raid::cli {

namespace {

namespace status = monitor::status;
using nlohmann::json;

std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

// One enclosure as the status page and the event log describe it.
struct EnclosureView {
    std::size_t position = 0;
    std::uint8_t drive = 0;
    device::PhysicalDiskInfo disk;
    device::EnclosureFacts facts;
    const monitor::StatusSector* record = nullptr;
    const monitor::InfoRecord* info = nullptr;

    bool sensors() const { return (*record)[status::kSensorStatus] == status::kSensorsReported; }
    std::uint64_t capacity() const {
        return monitor::CapacitySectors(*record, status::kSystemCapacity);
    }
    std::uint8_t rebuild_status() const { return (*record)[status::kRebuildStatus]; }
    bool rebuilding() const { return rebuild_status() == monitor::kRebuildRunning; }
    std::string model() const {
        return Trimmed(monitor::UnswapAtaText(
            std::span(*info).subspan(monitor::info::kModel, monitor::info::kModelSize)));
    }
};

std::vector<EnclosureView> Enclosures(DiscoverySession& session) {
    std::vector<EnclosureView> views;
    const auto& list = session.selection().published;
    for (std::size_t position = 0; position < list.count; ++position) {
        EnclosureView view;
        view.position = position;
        view.drive = static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask);
        view.facts = session.pass().facts[position];
        view.disk = view.facts.disk;
        view.record = &session.records().status[view.drive];
        view.info = &session.records().information[view.drive];
        views.push_back(view);
    }
    return views;
}

bool Matches(const EnclosureView& view, const std::string& device) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(device.data(), device.data() + device.size(), number);
    if (error == std::errc() && end == device.data() + device.size()) {
        return number == view.drive;
    }
    return device == view.disk.path;
}

int ExitBits(const EnclosureView& view) {
    return ArrayStateBits(*view.record);
}

json DriveJson(const EnclosureView& view, int drive) {
    const auto& fields = status::kDrives[static_cast<std::size_t>(drive)];
    const auto& record = *view.record;
    const std::string_view state = monitor::DriveStateText(record, drive);
    json out{{"state", state}};
    const bool known = state != "absent" || record[fields.model] != 0;
    const std::uint64_t sectors = monitor::CapacitySectors(record, fields.capacity);
    out["model"] = known ? json(monitor::DriveModelText(
                               std::span(record).subspan(fields.model, status::kModelSize)))
                         : json(nullptr);
    out["serial"] = known ? json(Trimmed(monitor::UnswapAtaText(
                                std::span(record).subspan(fields.serial, status::kSerialSize))))
                          : json(nullptr);
    out["capacity_text"] = known ? json(monitor::CapacityText(sectors)) : json(nullptr);
    out["capacity_sectors"] = known ? json(sectors) : json(nullptr);
    return out;
}

json EnclosureJson(const EnclosureView& view) {
    const auto& record = *view.record;
    json out{
        {"device", fmt::format("Device{}", view.position + 1)},
        {"drive_number", view.drive},
        {"path", view.disk.path},
        {"stable_id", view.disk.stable_id.empty() ? json(nullptr) : json(view.disk.stable_id)},
        {"marker_pair", view.facts.bridge_type},
        {"model", view.model()},
        {"mode", monitor::RaidModeName(record[status::kRaidMode])},
        {"firmware", monitor::InfoFirmwareText(*view.info)},
        {"capacity_text", monitor::CapacityText(view.capacity())},
        {"capacity_sectors", view.capacity()},
        {"rebuild_status", monitor::RebuildStatusText(view.rebuild_status())},
        {"rebuild_percent",
         view.rebuilding() ? json(record[status::kProgressPercent]) : json(nullptr)},
        {"fan_rpm", view.sensors() ? json(monitor::ReadLittleEndian(record, status::kFanRpm, 2))
                                   : json(nullptr)},
        {"temperature", view.sensors() ? json(record[status::kTemperature]) : json(nullptr)}};
    out["drives"] = json::array({DriveJson(view, 0), DriveJson(view, 1)});
    return out;
}

void PrintEnclosure(const EnclosureView& view) {
    const json e = EnclosureJson(view);
    fmt::print("Device{}: physical drive {} ({}), {}\n", view.position + 1, view.drive,
               view.disk.path.empty() ? "no path" : view.disk.path, view.model());
    fmt::print("  Mode:        {}\n", e["mode"].get<std::string>());
    fmt::print("  Capacity:    {} ({} sectors)\n", e["capacity_text"].get<std::string>(),
               view.capacity());
    fmt::print("  Firmware:    {}\n", e["firmware"].get<std::string>());
    if (view.sensors()) {
        fmt::print("  Fan:         {} rpm\n", e["fan_rpm"].get<std::uint64_t>());
        fmt::print("  Temperature: {} C\n", e["temperature"].get<int>());
    }
    fmt::print("  Rebuild:     {}{}\n", e["rebuild_status"].get<std::string>(),
               view.rebuilding() ? fmt::format(", {} %", e["rebuild_percent"].get<int>()) : "");
    for (int drive = 0; drive < 2; ++drive) {
        const json& d = e["drives"][static_cast<std::size_t>(drive)];
        if (d["model"].is_null()) {
            fmt::print("  HDD{}:        {}\n", drive + 1, d["state"].get<std::string>());
            continue;
        }
        fmt::print("  HDD{}:        {}, {}, serial {}, {} ({} sectors)\n", drive + 1,
                   d["state"].get<std::string>(), d["model"].get<std::string>(),
                   d["serial"].get<std::string>(), d["capacity_text"].get<std::string>(),
                   d["capacity_sectors"].get<std::uint64_t>());
    }
}

std::unique_ptr<DiscoverySession> Discover(const StatusOptions& options, int& exit_code) {
    std::string error;
    auto session = DiscoverySession::Open(options.session, error);
    if (!session) {
        Fail(error);
        exit_code = kExitBadInput;
        return nullptr;
    }
    session->Discover();
    return session;
}

}  // namespace

int ArrayStateBits(const monitor::StatusSector& record) {
    int bits = 0;
    for (int drive = 0; drive < 2; ++drive) {
        const std::string_view state = monitor::DriveStateText(record, drive);
        if (state == "failed") {
            bits |= kExitDriveFailed;
        } else if (state != "in service") {
            bits |= kExitDriveMissing;
        }
    }
    if (record[status::kRebuildStatus] == monitor::kRebuildRunning) {
        bits |= kExitRebuilding;
    }
    return bits;
}

int RunStatus(const StatusOptions& options) {
    int exit_code = kExitOk;
    auto session = Discover(options, exit_code);
    if (!session) {
        return exit_code;
    }
    std::vector<EnclosureView> shown;
    for (const EnclosureView& view : Enclosures(*session)) {
        if (options.device.empty() || Matches(view, options.device)) {
            shown.push_back(view);
        }
    }
    if (shown.empty()) {
        Fail(options.device.empty() ? std::string("no enclosure found")
                                    : fmt::format("no enclosure found at {}", options.device));
        return kExitNoEnclosure;
    }
    json all = json::array();
    for (const EnclosureView& view : shown) {
        exit_code |= ExitBits(view);
        all.push_back(EnclosureJson(view));
    }
    if (options.json) {
        fmt::print("{}\n", json{{"enclosures", all}}.dump(2));
    } else {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            fmt::print("{}", i == 0 ? "" : "\n");
            PrintEnclosure(shown[i]);
        }
    }
    if (!session->FinishTrace()) {
        Fail("writing the trace file failed");
        exit_code |= kExitBadInput;
    }
    return exit_code;
}

int RunScan(const StatusOptions& options) {
    int exit_code = kExitOk;
    auto session = Discover(options, exit_code);
    if (!session) {
        return exit_code;
    }
    json disks = json::array();
    for (std::uint8_t drive = 0; drive < device::kMaxPhysicalDrives; ++drive) {
        const auto disk = session->inventory().PhysicalDisk(drive);
        if (disk) {
            disks.push_back({{"drive_number", drive}, {"path", disk->path}});
        }
    }
    json enclosures = json::array();
    for (const EnclosureView& view : Enclosures(*session)) {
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
    if (options.json) {
        fmt::print("{}\n", json{{"disks", disks}, {"enclosures", enclosures}}.dump(2));
    } else {
        fmt::print("Disks probed: {}\n", disks.size());
        for (const auto& d : disks) {
            fmt::print("  physical drive {}: {}\n", d["drive_number"].get<int>(),
                       d["path"].get<std::string>());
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
    if (enclosures.empty()) {
        Fail("no enclosure found");
        exit_code |= kExitNoEnclosure;
    }
    return exit_code;
}

}  // namespace raid::cli
