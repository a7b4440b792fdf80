#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/storage_inventory.hpp"
#include "sim/faults.hpp"
#include "sim/sim_flash.hpp"

// The state of the simulated disks: what each disk is at start, and what changes when. A
// scenario comes from a JSON file (LoadScenarioFile), from text (ParseScenario) or is the
// built-in default (DefaultScenario); examples/README.md describes the file format.
namespace raid::sim {

// A scenario that cannot be used: the message names the file, the field and what was expected.
class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Drive state codes reported per controller port.
inline constexpr std::uint8_t kDriveInService = 0;
inline constexpr std::uint8_t kDriveRebuildTarget = 1;
inline constexpr std::uint8_t kDriveInserted = 6;
inline constexpr std::uint8_t kDriveFailed = 9;
inline constexpr std::uint8_t kDriveRebuildFailed = 18;
inline constexpr std::uint8_t kDriveAbsent = 0xFF;

// RAID mode byte values.
inline constexpr std::uint8_t kModeJbod = 0;
inline constexpr std::uint8_t kModeStriping = 1;
inline constexpr std::uint8_t kModeMirroring = 2;
inline constexpr std::uint8_t kModeBypass = 3;

// Buzzer byte values: the top nibble 0x5 marks a buzzer that can be controlled.
inline constexpr std::uint8_t kBuzzerEnabled = 0x5A;
inline constexpr std::uint8_t kBuzzerMuted = 0x55;
inline constexpr std::uint8_t kBuzzerNone = 0x00;

// Rebuild status values.
inline constexpr std::uint8_t kRebuildNone = 0;
inline constexpr std::uint8_t kRebuildRunning = 2;
inline constexpr std::uint8_t kRebuildFailed = 3;

inline constexpr std::uint8_t kMaxPhysicalDrive = 9;
inline constexpr std::uint64_t kMaxCapacity = (std::uint64_t{1} << 48) - 1;
inline constexpr std::uint64_t kMaxRebuildPosition = (std::uint64_t{1} << 40) - 1;
inline constexpr std::uint64_t kMaxDurationMs = std::uint64_t{1} << 31;

struct SmartAttribute {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;
    std::uint8_t value = 100;
    std::uint8_t worst = 100;
    std::uint64_t raw = 0;  // 48 bits
    std::uint8_t threshold = 0;

    friend bool operator==(const SmartAttribute&, const SmartAttribute&) = default;
};

// One drive behind the controller, by controller port (0 or 1).
struct DriveState {
    std::uint8_t state_code = kDriveInService;
    std::string model;                     // up to 40 characters
    std::string serial;                    // up to 20 characters
    std::string firmware;                  // up to 8 characters, IDENTIFY words 23-26
    std::uint64_t capacity = 0;            // sectors, 48 bits
    std::uint16_t sector_format = 0x6003;  // IDENTIFY word 106
    std::vector<SmartAttribute> smart;     // up to 30 entries

    friend bool operator==(const DriveState&, const DriveState&) = default;
};

// The schedule backup: the controller copies the first drive to the second every
// period × step_hours hours.
struct ScheduleState {
    std::uint8_t step_hours = 24;  // 1-31
    std::array<std::uint8_t, 3> presets = {1, 7, 30};
    std::uint8_t period = 0;  // in steps; 0 = off
    // Time until the next backup at start; unset: one whole period.
    std::optional<std::uint64_t> time_left_ms;

    friend bool operator==(const ScheduleState&, const ScheduleState&) = default;
};

// A rebuild. With status kRebuildRunning and a duration, the position grows linearly from
// `position` to `total` over duration_ms from the moment the rebuild is set; then the status
// becomes kRebuildNone and the target drive (state code 1) goes into service. Without a
// duration the position stays where it is. Set by a timeline event with status
// kRebuildFailed, it ends a running rebuild and leaves the target drive in state 18.
struct RebuildState {
    std::uint8_t status = kRebuildNone;
    std::uint8_t target = 1;             // controller port being rebuilt
    std::optional<std::uint64_t> total;  // sectors; unset: the volume capacity
    std::uint64_t position = 0;
    std::uint64_t duration_ms = 0;

    friend bool operator==(const RebuildState&, const RebuildState&) = default;
};

struct EnclosureState {
    std::uint8_t marker_pair = 0;  // 0 or 1
    std::uint8_t mode = kModeMirroring;
    // Reply bytes 88-95 as they stand (a firmware text is stored there as an ATA string).
    std::array<std::uint8_t, 8> firmware{};
    std::string model;  // up to 40 characters; empty: byte 160 is 0
    // Answer to the capability query; unset: the query is not supported.
    std::optional<std::uint8_t> capabilities;
    bool sensors = true;  // fan speed and temperature are reported
    std::uint16_t fan_rpm = 2000;
    std::uint8_t temperature = 38;
    std::uint8_t buzzer = kBuzzerEnabled;
    std::optional<ScheduleState> schedule;  // unset: no schedule backup
    std::uint64_t volume_capacity = 0;      // sectors, 48 bits
    RebuildState rebuild;
    std::array<DriveState, 2> drives;
    FlashImage flash;

    friend bool operator==(const EnclosureState&, const EnclosureState&) = default;
};

// Standard INQUIRY texts of a disk.
struct InquiryText {
    std::string vendor;    // up to 8 characters
    std::string product;   // up to 16 characters
    std::string revision;  // up to 4 characters

    friend bool operator==(const InquiryText&, const InquiryText&) = default;
};

struct DiskState {
    std::uint8_t number = 0;  // physical drive number 0-9
    bool plugged = true;
    Faults faults;
    InquiryText inquiry;
    std::optional<EnclosureState> enclosure;  // unset: a plain disk
    // The bus the system reports for the disk; unset: USB for an enclosure, SATA for a plain
    // disk.
    std::optional<device::DiskBus> bus;

    // The bus the disk is reported on.
    device::DiskBus ReportedBus() const {
        return bus.value_or(enclosure ? device::DiskBus::kUsb : device::DiskBus::kSata);
    }
    friend bool operator==(const DiskState&, const DiskState&) = default;
};

// Changes to one drive of an enclosure; unset fields stay as they are.
struct DriveChange {
    std::uint8_t index = 0;  // controller port
    std::optional<std::uint8_t> state_code;
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::optional<std::uint64_t> capacity;
    std::optional<std::uint16_t> sector_format;
    std::optional<std::vector<SmartAttribute>> smart;

    friend bool operator==(const DriveChange&, const DriveChange&) = default;
};

// Changes to one disk; unset fields stay as they are. Everything but `plugged` and `faults`
// needs an enclosure disk. Applied in the order of the fields: the drive change comes before
// the rebuild, so one change can put in a new drive and start rebuilding it.
struct DiskChange {
    std::optional<bool> plugged;
    std::optional<Faults> faults;  // replaces all faults and restarts the read count
    std::optional<std::uint8_t> mode;
    std::optional<bool> sensors;
    std::optional<std::uint16_t> fan_rpm;
    std::optional<std::uint8_t> temperature;
    std::optional<std::uint8_t> buzzer;
    std::optional<std::uint64_t> volume_capacity;
    std::optional<DriveChange> drive;
    std::optional<RebuildState> rebuild;  // starts at the moment of the change

    bool touches_enclosure() const {
        return mode || sensors || fan_rpm || temperature || buzzer || volume_capacity || drive ||
               rebuild;
    }
    friend bool operator==(const DiskChange&, const DiskChange&) = default;
};

// A change at a virtual time, counted in milliseconds from the start of the simulation.
struct TimelineEvent {
    std::uint64_t at_ms = 0;
    std::uint8_t disk = 0;
    DiskChange change;

    friend bool operator==(const TimelineEvent&, const TimelineEvent&) = default;
};

struct Scenario {
    std::string description;
    std::vector<DiskState> disks;         // distinct physical drive numbers
    std::vector<TimelineEvent> timeline;  // in time order (stable for equal times)

    const DiskState* FindDisk(std::uint8_t number) const;
    friend bool operator==(const Scenario&, const Scenario&) = default;
};

// Drive 0 a plain system disk; drive 1 a healthy mirroring enclosure.
Scenario DefaultScenario();
// The parts of the default scenario, also the defaults of fields a file leaves out.
EnclosureState DefaultEnclosure();
DriveState DefaultDrive(std::size_t port);
std::vector<SmartAttribute> DefaultSmartAttributes(std::size_t port);
InquiryText DefaultEnclosureInquiry();
InquiryText DefaultPlainInquiry();
// The firmware field holding `text` as an ATA string.
std::array<std::uint8_t, 8> FirmwareField(std::string_view text);
// The volume a mode makes of the two drives.
std::uint64_t VolumeCapacity(std::uint8_t mode, const std::array<DriveState, 2>& drives);

// Throw ScenarioError; `name` is the file name used in the messages.
Scenario ParseScenario(std::string_view text, const std::string& name);
Scenario LoadScenarioFile(const std::filesystem::path& path);

}  // namespace raid::sim
