#pragma once

#include <array>
#include <cstdint>

#include "device/command_channel.hpp"
#include "device/command_result.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "model/smart_records.hpp"

namespace raid::monitor {

// How the last SMART read went for one drive.
struct SmartDriveOutcome {
    bool read = false;      // the drive was present and asked
    bool complete = false;  // its command and all four parts arrived
    // The result of the last command or part that failed; kDone when none did.
    device::CommandResult last_failure = device::CommandResult::kDone;
};

struct SmartReadReport {
    bool done = false;   // false: no enclosure to read
    bool error = false;  // some present drive did not answer in full
    std::array<std::array<SmartDriveOutcome, model::kSmartDrives>, model::kSmartEnclosures>
        drives{};
};

// Reads the SMART data (feature 0xD0, with IDENTIFY word 106) or thresholds (0xD1) of both
// drives of the first two listed enclosures through the controller's ATA pass-through. Each
// command is tried four times and each of its four parts four times; a part that never arrives
// leaves what was there before. The commands address each enclosure in turn as the current
// device, and the selected enclosure again at the end.
class SmartRead {
  public:
    struct Parts {
        device::CommandChannel& channel;
        model::DeviceSelection& selection;
        const model::EnclosureRecords& records;
        model::SmartRecords& smart;
    };
    // Tries of one ATA command, and of each part of its answer.
    static constexpr int kCommandTries = 4;
    static constexpr int kPartTries = 4;
    // The answer comes in four parts of 128 bytes.
    static constexpr std::uint8_t kParts = 4;
    static_assert(kParts * device::reply::kDataSize == model::kRecordSize);

    explicit SmartRead(Parts parts) : parts_(parts) {}

    // Feature 0xD0 or 0xD1. After a thresholds read the thresholds-valid flag says whether every
    // present drive answered in full.
    SmartReadReport ReadSmart(std::uint8_t feature);

  private:
    // IDENTIFY word 106 of `drive` (the number sent), or a code for why it is missing.
    void ReadSectorFormat(std::uint8_t drive, model::DriveSmart& kept);
    // The four parts of the answer to `feature`; false when one never arrived.
    bool FetchParts(std::uint8_t feature, std::uint8_t drive, model::SmartBlock& block,
                    SmartDriveOutcome& outcome);

    Parts parts_;
    device::ReplySector reply_{};
    model::SmartBlock scratch_{};
};

}  // namespace raid::monitor
