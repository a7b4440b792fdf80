/*
 * Turns a one-byte SMART attribute id into a display name, and into a label that puts the id in
 * front as two uppercase hex digits. Both lookups run a linear search over one constant table.
 * When an id has two entries, the first one wins. An id missing from the table falls back to a
 * fixed word, and its label gets an "h" after the hex digits so it can be told apart from a known
 * id.
 */
#include "model/smart_attribute_names.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

namespace raid::model {

namespace {

// One table row: an id and a name that views a string literal, so the view stays valid for the
// whole run of the program.
struct AttributeName {
    std::uint8_t id;
    std::string_view name;
};

// Names by id. Three ids have two names each; the first one is shown.
constexpr AttributeName kAttributeNames[] = {
    {0x01, "Raw read error rate"},
    {0x02, "Throughput performance"},
    {0x03, "Spinup time"},
    {0x04, "Start/Stop count"},
    {0x05, "Reallocated sector count"},
    {0x06, "Read channel margin"},
    {0x07, "Seek error rate"},
    {0x08, "Seek timer performance"},
    {0x09, "Power-on hours count"},
    {0x0A, "Spinup retry count"},
    {0x0B, "Calibration retry count"},
    {0x0C, "Power cycle count"},
    {0x0D, "Soft read error rate"},
    {0xB4, "Unused Reserved Block Count Total"},
    {0xB7, "SATA Downshift Error Count"},
    {0xB8, "End-to-End error / IOEDC"},
    {0xB9, "Head Stability"},
    {0xBA, "Induced Op-Vibration Detection"},
    {0xBB, "Reported Uncorrectable Errors"},
    {0xBC, "Command Timeout"},
    {0xBD, "High Fly Writes"},
    {0xBE, "Airflow Temperature"},
    {0xBF, "G-sense error rate"},
    {0xC0, "Power-off retract count"},
    {0xC1, "Load/Unload cycle count"},
    {0xC2, "Temperature"},
    {0xC3, "Hardware ECC recovered"},
    {0xC4, "Reallocation Event count"},
    {0xC5, "Current pending sector count"},
    {0xC6, "Offline scan uncorrectable count"},
    {0xC7, "UDMA CRC error rate"},
    {0xC8, "Multi-Zone Error Rate"},
    {0xC9, "Soft Read Error Rate"},
    {0xCA, "Data Address Mark errors"},
    {0xCB, "Run Out Cancel"},
    {0xCC, "Soft ECC Correction"},
    {0xCD, "Thermal Asperity Rate (TAR)"},
    {0xCE, "Flying Height"},
    {0xCF, "Spin High Current"},
    {0xD0, "Spin Buzz"},
    {0xD1, "Offline Seek Performance"},
    {0xD3, "Vibration During Write"},
    {0xD4, "Shock During Write"},
    {0xDC, "Disk Shift"},
    {0xDD, "G-Sense Error Rate"},
    {0xDE, "Loaded Hours"},
    {0xDF, "Load/Unload Retry Count"},
    {0xE0, "Load Friction"},
    {0xE1, "Load/Unload Cycle Count"},
    {0xE2, "Load 'In'-time"},
    {0xE3, "Torque Amplification Count"},
    {0xE4, "Power-Off Retract Cycle"},
    {0xE6, "GMR Head Amplitude"},
    {0xE7, "Drive temperature"},
    {0xE8, "Endurance Remaining"},
    {0xE8, "Available Reserved Space"},
    {0xE9, "Power-On Hours"},
    {0xE9, "Media Wearout Indicator"},
    {0xF0, "Head Flying Hours"},
    {0xF0, "Transfer Error Rate"},
    {0xF1, "Total LBAs Written"},
    {0xF2, "Total LBAs Read"},
    {0xFA, "Read Error Retry Rate"},
    {0xFE, "Free Fall Protection"},
};
// Adding or removing a table row must also change this count, or the build stops here.
static_assert(std::size(kAttributeNames) == 64);

constexpr std::string_view kUnknownName = "UnKnown";

// find_if stops at the first match. For 0xE8, 0xE9 and 0xF0 it returns the earlier of the two
// rows, so the order of the rows decides which name is shown. Returns nullptr for an id with no
// row.
const AttributeName* FindName(std::uint8_t id) {
    const auto* found = std::find_if(std::begin(kAttributeNames), std::end(kAttributeNames),
                                     [id](const AttributeName& entry) { return entry.id == id; });
    return found == std::end(kAttributeNames) ? nullptr : found;
}

}  // namespace

// The returned view never dangles: both the table names and the fallback word are literals.
std::string_view SmartAttributeName(std::uint8_t id) {
    const AttributeName* found = FindName(id);
    return found != nullptr ? found->name : kUnknownName;
}

// Traced: 0x05 gives "05-Reallocated sector count", 0x0A gives "0A-Spinup retry count"
// (zero-padded, uppercase), and 0xAA, which has no row, gives "AAh-UnKnown".
std::string SmartAttributeLabel(std::uint8_t id) {
    if (FindName(id) == nullptr) {
        return fmt::format("{:02X}h-{}", id, kUnknownName);
    }
    // This case does the table search a second time, through SmartAttributeName.
    return fmt::format("{:02X}-{}", id, SmartAttributeName(id));
}

}  // namespace raid::model
