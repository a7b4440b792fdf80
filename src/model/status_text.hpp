#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/status_layout.hpp"

namespace raid::model {

// "1023 MB" below 2,097,152 sectors, else "465 GB"; both truncate.
std::string CapacityText(std::uint64_t sectors);

// The low 40 bits of a 6-byte little-endian capacity field: what capacity texts are made of.
std::uint64_t CapacitySectors(const StatusSector& record, std::size_t offset);

// "465 GB(976773168 Sectors)": the capacity text of a capacity field with its sector count.
std::string CapacityWithSectors(const StatusSector& record, std::size_t offset);

// A drive's serial number as the controller gave it, blanks kept; a terminator ends it early.
std::string DriveSerialText(std::span<const std::uint8_t> field);

// The model, serial and capacity lines of drive 0 or 1, each after `indent`:
// "Model no.: ST3500418AS", "Serial no.: "9VM12345            "", "Capacity : 465 GB(...)".
std::array<std::string, 3> DriveDetailLines(const StatusSector& record, int drive,
                                            std::string_view indent);

// A drive's model as shown and logged: the 40-byte ATA text un-swapped, with trailing blanks
// cut from the end down to position 6 (the first six characters are always kept).
std::string DriveModelText(std::span<const std::uint8_t> field);

// "Striping(RAID0)", "Mirroring(RAID1)", "NRAID", "JBOD", "Bypass", or "Undefine".
std::string_view RaidModeName(std::uint8_t stored_mode);

// How a drive stands, from the record's driveFlags: "in service", "inserted", "failed" or
// "absent" (drive 0 or 1).
std::string_view DriveStateText(const StatusSector& record, int drive);

// "none", "rebuilding", "rebuild failed", or the value in hexadecimal.
std::string RebuildStatusText(std::uint8_t rebuild_status);

// The firmware text of an enclosure's information record.
std::string InfoFirmwareText(const InfoRecord& info);

}  // namespace raid::model
