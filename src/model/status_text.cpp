/*
 * Turns the fields of an enclosure's status and information records into the texts the console
 * shows and logs. Capacity fields become MB or GB texts, and ATA text fields of drive model and
 * serial are un-swapped and trimmed. Mode, drive state and rebuild status codes become words, and
 * the firmware field becomes text or a hexadecimal version.
 */
#include "model/status_text.hpp"

#include <array>

#include <fmt/format.h>

#include "model/ata_text.hpp"
#include "model/drive_state.hpp"

namespace raid::model {

namespace {

// With 512-byte sectors, 2048 sectors make a megabyte and 2,097,152 (2048 x 1024) a gigabyte.
constexpr std::uint64_t kSectorsPerMb = 2048;
constexpr std::uint64_t kSectorsPerGb = 2'097'152;
// Only the low 40 bits of the 6-byte capacity field count, so its two top bytes never reach a
// capacity text.
constexpr std::uint64_t kCapacityTextMask = (std::uint64_t{1} << 40) - 1;
constexpr std::size_t kModelKeptPositions = 6;

constexpr std::array<std::string_view, 5> kModeNames{"Striping(RAID0)", "Mirroring(RAID1)", "NRAID",
                                                     "JBOD", "Bypass"};

}  // namespace

std::string CapacityText(std::uint64_t sectors) {
    // Both branches truncate: 2,097,151 sectors gives "1023 MB", and 976,773,168 sectors gives
    // "465 GB".
    if (sectors < kSectorsPerGb) {
        return fmt::format("{} MB", sectors / kSectorsPerMb);
    }
    return fmt::format("{} GB", sectors / kSectorsPerGb);
}

std::uint64_t CapacitySectors(const StatusSector& record, std::size_t offset) {
    return ReadLittleEndian(record, offset, status::kCapacitySize) & kCapacityTextMask;
}

std::string CapacityWithSectors(const StatusSector& record, std::size_t offset) {
    const std::uint64_t sectors = CapacitySectors(record, offset);
    return fmt::format("{}({} Sectors)", CapacityText(sectors), sectors);
}

std::string DriveSerialText(std::span<const std::uint8_t> field) {
    std::string text = UnswapAtaText(field);
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

std::array<std::string, 3> DriveDetailLines(const StatusSector& record, int drive,
                                            std::string_view indent) {
    const status::DriveFields& fields = status::kDrives[static_cast<std::size_t>(drive)];
    const std::span<const std::uint8_t> bytes(record);
    return {fmt::format("{}Model no.: {}", indent,
                        DriveModelText(bytes.subspan(fields.model, status::kModelSize))),
            fmt::format("{}Serial no.: \"{}\"", indent,
                        DriveSerialText(bytes.subspan(fields.serial, status::kSerialSize))),
            fmt::format("{}Capacity : {}", indent, CapacityWithSectors(record, fields.capacity))};
}

std::string DriveModelText(std::span<const std::uint8_t> field) {
    std::string text = UnswapAtaText(field);
    std::size_t end = text.size();
    // Blanks are cut only down to six characters, so a model field of all blanks still yields six
    // blanks.
    while (end > kModelKeptPositions && text[end - 1] == ' ') {
        --end;
    }
    text.resize(end);
    // A terminator inside the field ends the text.
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

std::string_view RaidModeName(std::uint8_t stored_mode) {
    // Codes 0 to 3 index the table directly, 63 maps to its fifth name, and every other code reads
    // "Undefine".
    if (stored_mode < 4) {
        return kModeNames[stored_mode];
    }
    return stored_mode == kModeBypass ? kModeNames[4] : std::string_view("Undefine");
}

std::string_view DriveStateText(const StatusSector& record, int drive) {
    const DriveState state = DriveStateOf(record, drive);
    // A drive whose state cannot be classified is shown as absent.
    return DriveStateWord(state == DriveState::kUnknown ? DriveState::kAbsent : state);
}

std::string RebuildStatusText(std::uint8_t rebuild_status) {
    switch (rebuild_status) {
        case kRebuildNone:
            return "none";
        case kRebuildRunning:
            return "rebuilding";
        case kRebuildFailed:
            return "rebuild failed";
        default:
            // Unlisted values print as two uppercase hexadecimal digits, for example 5 as "05".
            return fmt::format("{:02X}", rebuild_status);
    }
}

std::string InfoFirmwareText(const InfoRecord& info) {
    return FirmwareText(std::span<const std::uint8_t, info::kFirmwareSize>(
        info.data() + info::kFirmware, info::kFirmwareSize));
}

}  // namespace raid::model
