#pragma once

#include <cstdint>
#include <optional>

namespace raid::sim {

// Which reply marker a damaged-marker fault corrupts.
enum class DamagedMarker { kNone, kA, kB };

// Misbehaviour injected into one simulated disk. The disk-level faults (open, reads) apply to
// plain disks and enclosures alike; the reply faults only to enclosures.
struct Faults {
    // Open of the disk fails.
    bool open_fails = false;

    // Reads numbered fail_reads_from .. fail_reads_from + fail_reads_count - 1 fail. Reads are
    // the READ(10) requests on the disk, counted from 1 since these faults were set.
    // fail_reads_from 0 means no read fails.
    std::uint64_t fail_reads_from = 0;
    std::uint64_t fail_reads_count = 1;

    // Flash reads numbered flash_no_data_from .. flash_no_data_from + flash_no_data_count - 1
    // are answered with status 0x00 and without the flash bytes; the read is not carried out.
    // Flash reads are the packets of command 0x20, counted from 1 since these faults were set.
    // flash_no_data_from 0 means every flash read is answered in full.
    std::uint64_t flash_no_data_from = 0;
    std::uint64_t flash_no_data_count = 1;

    // The controller decodes packets but never answers nor carries them out.
    bool silent = false;

    // One byte of a marker is corrupted (inverted) in every reply.
    DamagedMarker damaged_marker = DamagedMarker::kNone;
    std::uint8_t damaged_byte = 0;  // 0-15

    // Replies carry marker A of pair 0 with marker B of pair 1.
    bool mixed_markers = false;

    // Byte 48 of the replies: forced to this value for every command, or only for the command
    // code forced_status_command when that is set. The command is still carried out.
    std::optional<std::uint8_t> forced_status;
    std::optional<std::uint8_t> forced_status_command;

    // A reply becomes readable only after this many reads of the reply sector following its
    // packet (those reads return plain content), and not before this much virtual time.
    std::uint32_t reply_delay_polls = 0;
    std::uint64_t reply_delay_ms = 0;

    friend bool operator==(const Faults&, const Faults&) = default;
};

}  // namespace raid::sim
