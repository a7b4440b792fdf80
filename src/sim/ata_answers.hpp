#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/scenario.hpp"

// The 512-byte answers a drive gives to the ATA commands the controller passes on.
namespace raid::sim {

inline constexpr std::size_t kAtaBlockSize = 512;
using AtaBlock = std::array<std::uint8_t, kAtaBlockSize>;

// IDENTIFY DEVICE: serial, firmware and model texts, LBA28 and LBA48 capacity, the sector
// format word 106 and the integrity word.
AtaBlock IdentifyAnswer(const DriveState& drive);
// SMART READ DATA: the attribute table (up to 30 entries) and the block checksum.
AtaBlock SmartDataAnswer(const DriveState& drive);
// SMART READ THRESHOLDS: the threshold of each attribute at the same entry position.
AtaBlock SmartThresholdsAnswer(const DriveState& drive);

}  // namespace raid::sim
