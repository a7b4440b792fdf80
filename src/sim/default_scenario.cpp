/*
 * Builds the starting simulation state: plain system disk 0 and mirroring enclosure disk 1. The
 * enclosure holds two healthy drives with SMART values, fixed inquiry texts, sensor readings, and
 * flash header fields taken from its firmware field. Each function returns a fresh value, so a
 * caller can change what it gets without touching later results.
 */
#include "sim/scenario.hpp"

#include "sim/byte_fields.hpp"

namespace raid::sim {
namespace {

constexpr std::uint64_t kTwoTerabytes = 3'907'029'168;
constexpr std::array<const char*, 2> kDefaultSerials = {"SD2K0A1B0001", "SD2K0A1B0002"};

}  // namespace

std::vector<SmartAttribute> DefaultSmartAttributes(std::size_t port) {
    // A healthy drive of some two years' service; the second drive is a little younger.
    const std::uint64_t age = port == 0 ? 0 : 1;
    // Raw values shrink by a fixed step per age. For example, the 0x09 entry has raw 17530 on port
    // 0 and 17530 - 2210 = 15320 on port 1.
    return {
        {0x01, 0x002F, 200, 200, 0, 51},
        {0x03, 0x0027, 178, 175, 6075 - 40 * age, 21},
        {0x04, 0x0032, 100, 100, 1412 - 97 * age, 0},
        {0x05, 0x0033, 200, 200, 0, 140},
        {0x07, 0x002E, 200, 200, 0, 0},
        {0x09, 0x0032, 76, 76, 17530 - 2210 * age, 0},
        {0x0A, 0x0032, 100, 253, 0, 0},
        {0x0B, 0x0032, 100, 253, 0, 0},
        {0x0C, 0x0032, 100, 100, 1398 - 95 * age, 0},
        {0xC0, 0x0032, 200, 200, 87 - 3 * age, 0},
        {0xC1, 0x0032, 199, 199, 4530 - 310 * age, 0},
        {0xC2, 0x0022, 112, 104, 38 - age, 0},
        {0xC4, 0x0032, 200, 200, 0, 0},
        {0xC5, 0x0032, 200, 200, 0, 0},
        {0xC6, 0x0030, 100, 253, 0, 0},
        {0xC7, 0x0032, 200, 200, 0, 0},
        {0xC8, 0x0008, 100, 253, 0, 0},
    };
}

DriveState DefaultDrive(std::size_t port) {
    DriveState drive;
    drive.state_code = kDriveInService;
    drive.model = "SimTech SD2000 2TB SATA";
    // Serials repeat with the port modulo 2, so port 2 gets the same serial as port 0.
    drive.serial = kDefaultSerials[port % kDefaultSerials.size()];
    drive.firmware = "SD01";
    drive.capacity = kTwoTerabytes;
    drive.sector_format = 0x6003;
    drive.smart = DefaultSmartAttributes(port);
    return drive;
}

InquiryText DefaultEnclosureInquiry() {
    return {"SIMRAID", "DUAL BAY RAID", "0130"};
}

InquiryText DefaultPlainInquiry() {
    return {"ATA", "SIM SYSTEM SSD", "1.00"};
}

EnclosureState DefaultEnclosure() {
    EnclosureState enclosure;
    enclosure.marker_pair = 0;
    enclosure.mode = kModeMirroring;
    enclosure.firmware = FirmwareField("1.30.08A");
    enclosure.model = "SIM-2BAY RAID ENCLOSURE";
    enclosure.capabilities = 0x00;
    enclosure.sensors = true;
    enclosure.fan_rpm = 2000;
    enclosure.temperature = 38;
    enclosure.buzzer = kBuzzerEnabled;
    enclosure.schedule = ScheduleState{};
    enclosure.drives = {DefaultDrive(0), DefaultDrive(1)};
    // Must come after mode and drives are set, since the capacity is derived from both.
    enclosure.volume_capacity = VolumeCapacity(enclosure.mode, enclosure.drives);
    // The image in flash is the firmware the controller runs: its version and product code
    // are the first six bytes of the firmware field.
    enclosure.flash.code_version =
        static_cast<std::uint32_t>(GetBigEndian(std::span(enclosure.firmware).first(4)));
    enclosure.flash.product_code = {enclosure.firmware[4], enclosure.firmware[5]};
    return enclosure;
}

Scenario DefaultScenario() {
    Scenario scenario;
    scenario.description = "A system disk and one healthy mirroring enclosure.";
    DiskState system;
    system.number = 0;
    system.inquiry = DefaultPlainInquiry();
    DiskState enclosure;
    enclosure.number = 1;
    enclosure.inquiry = DefaultEnclosureInquiry();
    enclosure.enclosure = DefaultEnclosure();
    scenario.disks = {system, enclosure};
    return scenario;
}

}  // namespace raid::sim
