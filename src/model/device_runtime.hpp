#pragma once

#include <cstdint>

#include "device/capability_bits.hpp"
#include "device/command_reply.hpp"
#include "model/status_reads.hpp"

namespace raid::model {

// Feature bits of an enclosure, found at discovery.
using device::kFeatureBuzzer;
using device::kFeatureSchedule;
using device::kFeatureUserPeriod;

// What the console keeps beside the records of one listed enclosure (by list position).
struct DeviceRuntime {
    bool rebuild_active = false;  // refreshes read the rebuild status instead of drive status
    bool sensors = false;         // the enclosure reports fan speed and temperature
    bool buzzer_refresh = false;  // a buzzer setting changed and must be read back
    std::uint8_t failure_counter = 0;
    bool port_swap = false;  // the drive-status answer lists the second drive first
    std::uint8_t features = 0;
    std::uint8_t menu_set = 0;  // the pages shown for the enclosure, one bit per page image
    // The controller's marker pair, and the firmware type code of the image in its flash: an
    // upgrade compares the latter with the image's own.
    device::BridgeType bridge_type = 0;
    std::uint8_t firmware_type = 0;
    // How the last attempt at each status read went: which fields of the record are current.
    StatusReads reads{};
};

}  // namespace raid::model
