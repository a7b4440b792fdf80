/*
 * Answers the drive and volume questions of discovery from the simulated disks. Every volume query
 * goes through VolumeDisk, which applies the timeline and maps a drive letter to a disk number;
 * the mask, drive type, volume extent and volume name are all derived from that one answer.
 * Physical disk answers come from the disks' plug state and bus.
 */
#include "sim/simulated_inventory.hpp"

#include <fmt/format.h>

namespace raid::sim {

namespace {
constexpr char kFirstLetter = 'C';
constexpr char kLastLetter = 'Z';
}  // namespace

std::optional<std::uint8_t> SimulatedInventory::VolumeDisk(char letter) {
    disks_->Update();
    // Letters outside C-Z never have a volume, but the timeline has already been applied by then.
    if (letter < kFirstLetter || letter > kLastLetter) {
        return std::nullopt;
    }
    // Letters go to plain disks in drive number order whether or not they are plugged, so
    // unplugging one never shifts the others. For example, with plain disks 0 and 2 and an
    // enclosure at 1, disk 0 is C and disk 2 is D. If disk 0 is unplugged, C has no volume and D
    // still maps to disk 2.
    char next = kFirstLetter;
    for (std::uint8_t n = 0; n <= kMaxPhysicalDrive; ++n) {
        // A disk exists when it has faults, and it is plain when it has no enclosure controller.
        const bool plain_disk = disks_->faults(n) != nullptr && disks_->enclosure(n) == nullptr;
        if (plain_disk && next++ == letter) {
            return disks_->plugged(n) ? std::optional(n) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::uint32_t SimulatedInventory::LogicalDriveMask() {
    std::uint32_t mask = 0;
    for (char letter = kFirstLetter; letter <= kLastLetter; ++letter) {
        if (VolumeDisk(letter)) {
            // Bit 0 stands for A, so C sets bit 2 (value 4).
            mask |= std::uint32_t{1} << (letter - 'A');
        }
    }
    return mask;
}

std::uint8_t SimulatedInventory::DriveType(char letter) {
    return VolumeDisk(letter) ? device::kDriveTypeFixed : device::kDriveTypeUnknown;
}

device::VolumeQuery SimulatedInventory::QueryVolume(char letter) {
    const std::optional<std::uint8_t> disk = VolumeDisk(letter);
    if (!disk) {
        return {};
    }
    return {true, device::VolumeExtent{*disk, kVolumeStart, kVolumeLength}};
}

std::string SimulatedInventory::VolumeName(char letter) {
    return VolumeDisk(letter) ? std::string{letter, ':'} : std::string();
}

std::optional<device::PhysicalDiskInfo> SimulatedInventory::PhysicalDisk(std::uint8_t number) {
    disks_->Update();
    if (!disks_->plugged(number)) {
        return std::nullopt;
    }
    return device::PhysicalDiskInfo{fmt::format("{}{}", kPathPrefix, number),
                                    fmt::format("sim-disk-{}", number), disks_->bus(number)};
}

}  // namespace raid::sim
