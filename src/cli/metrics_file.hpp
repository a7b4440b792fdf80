#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/smart_attributes.hpp"
#include "monitor/monitor_engine.hpp"

namespace raid::cli {

// One drive of an enclosure as the metrics show it.
struct DriveMetrics {
    bool known = false;    // the drive status was read
    bool present = false;  // a drive is in the bay
    bool failed = false;
    bool in_service = false;
    std::optional<model::SmartVerdict> smart;
    // The raw values of the SMART attributes that tell a drive's wear, by id.
    std::vector<std::pair<std::uint8_t, std::uint64_t>> attributes;
};

// One enclosure as the metrics show it; `up` false for one that was seen and has gone.
struct EnclosureMetrics {
    std::string device;  // "Device1"
    std::string path;    // "/dev/sdb"
    std::string id;      // a stable name of the disk, or empty
    bool up = true;
    std::string model;
    std::string firmware;
    std::string mode;    // empty when it could not be read
    std::string health;  // "healthy", "degraded", "rebuilding" or "unknown"
    std::optional<unsigned> rebuild_percent;
    std::optional<unsigned> fan_rpm;
    std::optional<unsigned> temperature;
    std::array<DriveMetrics, 2> drives;
};

// The SMART attributes whose raw values are exported: reallocated sectors, power-on hours,
// temperature, pending and uncorrectable sectors, interface CRC errors.
inline constexpr std::array<std::uint8_t, 6> kExportedSmartIds{0x05, 0x09, 0xC2, 0xC5, 0xC6, 0xC7};

// The enclosures in the text format of node_exporter's textfile collector (Prometheus
// exposition format 0.0.4): HELP and TYPE for each family, escaped label values.
std::string ExpositionText(std::span<const EnclosureMetrics> enclosures,
                           double refreshed_at_seconds);

// The enclosures the engine shows now.
std::vector<EnclosureMetrics> CollectMetrics(const monitor::MonitorEngine& engine);

// Keeps the metrics file of `raidctl monitor --metrics FILE`: rewritten whole after every
// refresh (a temporary file renamed over it), with every enclosure seen since the start, those
// that have gone marked down.
class MetricsFile {
  public:
    explicit MetricsFile(std::filesystem::path path) : path_(std::move(path)) {}

    // Writes the file; false and `error` ("metrics file ...: why") when it could not.
    bool Update(std::vector<EnclosureMetrics> shown, double now_seconds, std::string& error);

  private:
    std::filesystem::path path_;
    std::vector<EnclosureMetrics> seen_;
};

}  // namespace raid::cli
