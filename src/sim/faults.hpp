#pragma once

#include <cstdint>
#include <optional>

#include "sim/wire_format.hpp"

namespace raid::sim {

// What the controller does with the buzzer and backup-period commands: carries them out, refuses
// them (status 0xD0, nothing changes), or answers success and changes nothing.
enum class SettingsHandling { kApplied, kRefused, kIgnored };

// Which reply marker a damaged-marker fault corrupts.
enum class DamagedMarker { kNone, kA, kB };

// Flash bytes from `address` (a flash address, after the wrap-around of addresses beyond the
// chip) for `length` bytes. A command is in the range when its unit (the 128-byte block it
// reads or programs, the 4096-byte sector it erases) shares a byte with it. Length 0: no range.
struct FlashRange {
    std::uint32_t address = 0;
    std::uint32_t length = 0;

    bool empty() const { return length == 0; }
    bool Overlaps(std::uint32_t start, std::uint32_t size) const {
        return length != 0 && std::uint64_t{start} < std::uint64_t{address} + length &&
               std::uint64_t{address} < std::uint64_t{start} + size;
    }
    bool Holds(std::uint32_t at) const { return Overlaps(at, 1); }
    friend bool operator==(const FlashRange&, const FlashRange&) = default;
};

// Flash commands in `range` fail: answered with status `status`, not carried out. With `times`
// only the first `times` commands in the range fail (counted since the faults were set), then
// they succeed; without it they fail every time.
struct FlashCommandFault {
    FlashRange range;
    std::optional<std::uint32_t> times;
    std::uint8_t status = wire::kStatusBadParameter;

    friend bool operator==(const FlashCommandFault&, const FlashCommandFault&) = default;
};

// Bytes of `range` whose bits in `mask` stay 1 when programmed (program commands still answer
// success), or (for reads) come back with the bits of `mask` inverted.
struct FlashBitsFault {
    FlashRange range;
    std::uint8_t mask = 0x01;

    friend bool operator==(const FlashBitsFault&, const FlashBitsFault&) = default;
};

// ATA commands (part 0) or fetches of one part (1-4) of the answer to `feature` (0xEC IDENTIFY,
// 0xD0 SMART data, 0xD1 thresholds) that go wrong, on either drive. Without `echo` they are
// answered with `status` and not carried out; with it they are carried out and answered with
// success, but echo these two bytes (reply byte 76 the high one, 77 the low one) instead of the
// command code and feature. With `times` only the first `times` of them (counted since the
// faults were set) go wrong; without it every one does. Feature 0: no fault.
struct AtaFault {
    std::uint8_t feature = 0;
    std::uint8_t part = 0;
    std::optional<std::uint32_t> times;
    std::uint8_t status = wire::kStatusDriveNotReady;
    std::optional<std::uint16_t> echo;

    bool Matches(std::uint8_t command_feature, std::uint8_t command_part) const {
        return feature != 0 && feature == command_feature && part == command_part;
    }
    friend bool operator==(const AtaFault&, const AtaFault&) = default;
};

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
    // The controller carries out and answers this many flash commands (read, erase, program,
    // counted since these faults were set), then falls silent as above until its faults are set
    // again. Unset: no such limit.
    std::optional<std::uint64_t> silent_after_flash_commands;

    // Flash commands that fail in an address range, by command.
    FlashCommandFault flash_read_fails;
    FlashCommandFault flash_erase_fails;
    FlashCommandFault flash_program_fails;
    // Bits that programming cannot clear, and reads that answer success with altered bytes.
    FlashBitsFault flash_stuck_bits;
    FlashBitsFault flash_altered_reads;

    // An ATA command or the fetch of a part that goes wrong.
    AtaFault ata_fails;

    // One byte of a marker is corrupted (inverted) in every reply.
    DamagedMarker damaged_marker = DamagedMarker::kNone;
    std::uint8_t damaged_byte = 0;  // 0-15

    // Replies carry marker A of pair 0 with marker B of pair 1.
    bool mixed_markers = false;

    // Byte 48 of the replies: forced to this value for every command, or only for the command
    // code forced_status_command when that is set. The command is still carried out.
    std::optional<std::uint8_t> forced_status;
    std::optional<std::uint8_t> forced_status_command;

    // The buzzer commands (0x70, 0x71), the backup-period commands (0x72-0x75) and the
    // set-parameter command for the backup period.
    SettingsHandling settings = SettingsHandling::kApplied;

    // A reply becomes readable only after this many reads of the reply sector following its
    // packet (those reads return plain content), and not before this much virtual time.
    std::uint32_t reply_delay_polls = 0;
    std::uint64_t reply_delay_ms = 0;

    friend bool operator==(const Faults&, const Faults&) = default;
};

}  // namespace raid::sim
