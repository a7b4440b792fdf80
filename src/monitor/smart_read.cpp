/*
 * ReadSmart walks the first listed enclosures, up to kSmartEnclosures, and every drive slot of
 * each. A drive whose in-service bit is clear gets its block zeroed and is skipped. A present
 * drive gets the ATA command up to four times, then FetchParts copies the answer's four parts into
 * the kept data or thresholds block. Before a data read, ReadSectorFormat rebuilds IDENTIFY in
 * scratch_ to take word 106. reply_ is reused by every call, so each part is copied right after
 * the fetch that filled it.
 */
#include "monitor/smart_read.hpp"

#include <algorithm>

#include "device/command_codes.hpp"
#include "model/status_layout.hpp"

namespace raid::monitor {

namespace {

namespace reply = device::reply;
namespace smart = model::smart;
using device::CommandResult;

// What an ATA command and its fetches echo in the reply.
bool Echoes(const device::ReplySector& reply, std::uint8_t code, std::uint8_t operand) {
    return reply[reply::kAtaEchoCodeOffset] == code &&
           reply[reply::kAtaEchoOperandOffset] == operand;
}

// A code made of the echo bytes: operand echo low, code echo high.
std::uint32_t EchoCode(const device::ReplySector& reply) {
    // Example: an operand echo of 0x12 and a code echo of 0x34 give 0x3412.
    return reply[reply::kAtaEchoOperandOffset] + 256u * reply[reply::kAtaEchoCodeOffset];
}

// The IDENTIFY part that holds word 106.
constexpr std::uint8_t kSectorFormatPart = smart::kSectorFormatOffset / reply::kDataSize + 1;
static_assert(kSectorFormatPart == 2);

}  // namespace

void SmartRead::ReadSectorFormat(std::uint8_t drive, model::DriveSmart& kept) {
    // With this fill, a part that never arrives reads back as 0xFF bytes.
    scratch_.fill(0xFF);
    // True marks sector_format as a failure code rather than the word; only an arrived word clears
    // it at the end.
    kept.sector_format_code = true;
    if (!device::Succeeded(parts_.channel.AtaCommand(device::kAtaIdentify, drive,
                                                     device::CommandChannel::Sector(reply_)))) {
        kept.sector_format = smart::kSectorFormatIdentifyFailed;
        return;
    }
    if (!Echoes(reply_, device::kCmdAtaCommand, device::kAtaIdentify)) {
        kept.sector_format = EchoCode(reply_);
        return;
    }
    bool word_arrived = false;
    for (std::uint8_t part = 1; part <= kParts; ++part) {
        bool arrived = false;
        CommandResult result = CommandResult::kDone;
        for (int attempt = 0; attempt < kPartTries && !arrived; ++attempt) {
            result = parts_.channel.AtaFetch(device::kAtaIdentify, drive, part,
                                             device::CommandChannel::Sector(reply_));
            arrived = device::Succeeded(result) &&
                      Echoes(reply_, device::kCmdAtaFetch, device::kAtaIdentify);
        }
        if (arrived) {
            std::copy_n(reply_.begin() + reply::kDataOffset, reply::kDataSize,
                        scratch_.begin() + (part - 1) * reply::kDataSize);
        }
        // Every part is fetched and kept in scratch_, but only the word's part decides the result.
        if (part != kSectorFormatPart) {
            continue;
        }
        word_arrived = arrived;
        // A missing word is replaced in scratch_ by a code: the echo when the fetch succeeded but
        // echoed something else, or kSectorFormatPartMissing when it failed. It is written low
        // byte first, so the read below gives back its low 16 bits.
        if (!arrived) {
            const std::uint32_t code =
                device::Succeeded(result) ? EchoCode(reply_) : smart::kSectorFormatPartMissing;
            scratch_[smart::kSectorFormatOffset] = static_cast<std::uint8_t>(code & 0xFF);
            scratch_[smart::kSectorFormatOffset + 1] = static_cast<std::uint8_t>(code >> 8);
        }
    }
    // The word is little-endian: bytes 0x00 then 0x10 give 0x1000.
    kept.sector_format =
        scratch_[smart::kSectorFormatOffset] + 256u * scratch_[smart::kSectorFormatOffset + 1];
    kept.sector_format_code = !word_arrived;
}

bool SmartRead::FetchParts(std::uint8_t feature, std::uint8_t drive, model::SmartBlock& block,
                           SmartDriveOutcome& outcome) {
    bool complete = true;
    for (std::uint8_t part = 1; part <= kParts; ++part) {
        bool arrived = false;
        for (int attempt = 0; attempt < kPartTries && !arrived; ++attempt) {
            const CommandResult result = parts_.channel.AtaFetch(
                feature, drive, part, device::CommandChannel::Sector(reply_));
            // Unlike the IDENTIFY fetches, these parts are not checked for an echo; success alone
            // counts.
            arrived = device::Succeeded(result);
            if (!arrived) {
                outcome.last_failure = result;
            }
        }
        if (arrived) {
            std::copy_n(reply_.begin() + reply::kDataOffset, reply::kDataSize,
                        block.begin() + (part - 1) * reply::kDataSize);
        } else {
            complete = false;  // the part keeps what it held
        }
    }
    return complete;
}

SmartReadReport SmartRead::ReadSmart(std::uint8_t feature) {
    SmartReadReport report;
    model::DeviceSelection& selection = parts_.selection;
    // With no listed enclosure the report keeps done false, and the current device is left as it
    // was.
    const std::size_t enclosures = std::min(selection.published.count, model::kSmartEnclosures);
    if (enclosures == 0) {
        return report;
    }
    report.done = true;
    const bool data = feature == device::kSmartReadData;
    for (std::size_t i = 0; i < enclosures; ++i) {
        // Each enclosure becomes the current device in turn so the channel's commands reach it.
        selection.current_device = static_cast<std::uint32_t>(i);
        const std::uint32_t entry = selection.published.entries[i];
        const model::StatusSector& status =
            parts_.records.status.at(entry & device::kEntryDriveMask);
        const std::uint8_t drive_flags = status[model::status::kDriveFlags];
        const bool swapped = parts_.records.runtime[i].port_swap;
        for (std::size_t j = 0; j < model::kSmartDrives; ++j) {
            model::DriveSmart& kept = parts_.smart.drives[i][j];
            model::SmartBlock& block = data ? kept.data : kept.thresholds;
            SmartDriveOutcome& outcome = report.drives[i][j];
            // With port_swap set, slot 0 is sent as drive 1 and slot 1 as drive 0, but the results
            // still land in slot j.
            const auto drive = static_cast<std::uint8_t>(swapped ? 1 - j : j);
            // An absent drive keeps outcome.read false and never sets report.error.
            if ((drive_flags & model::status::kDrives[j].in_service_bit) == 0) {
                block.fill(0);
                kept.sector_format = smart::kSectorFormatAbsent;
                kept.sector_format_code = true;
                continue;
            }
            outcome.read = true;
            bool answered = false;
            for (int attempt = 0; attempt < kCommandTries && !answered; ++attempt) {
                if (data) {
                    // For a data read, word 106 is read again before each try of the command.
                    ReadSectorFormat(drive, kept);
                }
                const CommandResult result = parts_.channel.AtaCommand(
                    feature, drive, device::CommandChannel::Sector(reply_));
                answered = device::Succeeded(result);
                if (!answered) {
                    outcome.last_failure = result;
                }
            }
            // Parts are fetched only after the command answered; otherwise complete stays false
            // and the block is untouched.
            outcome.complete = answered && FetchParts(feature, drive, block, outcome);
            report.error = report.error || !outcome.complete;
        }
    }
    if (!data) {
        // Only a thresholds read sets the flag; a data read leaves it as it was.
        parts_.smart.thresholds_valid = !report.error;
    }
    // The selected enclosure becomes the current device again once every read is done.
    selection.current_device = selection.selected_device.load();
    return report;
}

}  // namespace raid::monitor
