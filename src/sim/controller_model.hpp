#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/ata_answers.hpp"
#include "sim/faults.hpp"
#include "sim/packet_decoder.hpp"
#include "sim/scenario.hpp"
#include "sim/sim_flash.hpp"
#include "sim/wire_format.hpp"

namespace raid::sim {

using ReplySector = std::array<std::uint8_t, wire::kSectorSize>;

// What the controller has seen, for tests and diagnostics.
struct ControllerStats {
    std::uint64_t packets = 0;        // packets with a matching checksum
    std::uint64_t answered = 0;       // replies prepared
    std::uint64_t bad_checksums = 0;  // complete packets whose checksum did not match
    std::uint64_t bad_headers = 0;    // packets whose header does not fit their command
    std::uint64_t abandoned = 0;      // packets dropped part-way by a sector that did not fit
};

// The bridge controller of one enclosure. It watches the sector reads of its disk, decodes
// command packets, carries them out on its state (drives, rebuild, sensors, buzzer, schedule,
// flash) and puts each answer in the reply sector. Times are virtual milliseconds from the
// start of the simulation.
//
// A reply is prepared when a valid packet ends and is withdrawn when the next packet begins;
// reads of the reply sector return it once it is ready and plain content otherwise. Packets
// with a wrong checksum, or with a header that does not fit their command, get no reply.
class ControllerModel {
  public:
    // The flash commands: read, erase, program.
    static constexpr std::size_t kFlashCommandKinds = 3;

    ControllerModel(std::uint8_t disk, const EnclosureState& initial, std::uint64_t now_ms);

    // Brings the state to now_ms: a rebuild whose time is up ends, the schedule moves on.
    void AdvanceTo(std::uint64_t now_ms);
    // Applies the enclosure part of a change at now_ms.
    void Apply(const DiskChange& change, std::uint64_t now_ms);
    // One READ(10) from lba; `out` holds whole sectors. The controller sees the request's
    // first sector number; every sector comes back as plain content except the reply sector
    // when a reply is ready.
    void Read(std::uint32_t lba, std::span<std::uint8_t> out, std::uint64_t now_ms,
              const Faults& faults);
    // Loss of power: the packet being received, the reply and the prepared ATA answers go.
    void PowerCycle();
    // New faults were set: the packets that faults count are counted again from 1.
    void RestartFaultCounts() {
        flash_reads_since_faults_ = 0;
        flash_commands_since_faults_ = 0;
        flash_failures_ = {};
        ata_failures_ = 0;
    }

    const EnclosureState& state() const { return state_; }
    // The rebuild position at now_ms (at most the total).
    std::uint64_t RebuildPosition(std::uint64_t now_ms) const;
    std::uint64_t RebuildTotal() const;
    const SimFlash& flash() const { return flash_; }
    ControllerStats stats() const;

  private:
    struct PendingReply {
        bool present = false;
        ReplySector bytes{};
        std::uint32_t polls_needed = 0;
        std::uint32_t polls_seen = 0;
        std::uint64_t ready_at_ms = 0;
    };
    // Prepared ATA answers by port and by feature (IDENTIFY, SMART data, SMART thresholds).
    static constexpr std::size_t kAtaFeatures = 3;
    using PreparedAnswers = std::array<std::array<std::optional<AtaBlock>, kAtaFeatures>, 2>;

    void OnPacket(const CommandPacket& packet, std::uint64_t now_ms, const Faults& faults);
    // Counts a flash read and tells whether the faults make it go without data.
    bool FlashReadWithoutData(const CommandPacket& packet, const Faults& faults);
    // Counts a flash command and tells whether the controller has fallen silent.
    bool SilentAfterFlashCommands(const CommandPacket& packet, const Faults& faults);
    bool ReplyReady(std::uint64_t now_ms) const;
    void PutMarkers(ReplySector& reply, const Faults& faults) const;
    // Carries out a command, fills its answer bytes and returns the status byte.
    std::uint8_t Execute(const CommandPacket& packet, ReplySector& reply, std::uint64_t now_ms,
                         const Faults& faults);

    std::uint8_t ReadInfo(ReplySector& reply, std::uint64_t now_ms) const;
    std::uint8_t ReadProgress(ReplySector& reply, std::uint64_t now_ms) const;
    std::uint8_t ReadStatus(ReplySector& reply) const;
    std::uint8_t Flash(const CommandPacket& packet, ReplySector& reply, const Faults& faults);
    std::uint8_t Buzzer(std::uint8_t code);
    std::uint8_t BackupPreset(std::uint8_t code, std::uint64_t now_ms);
    std::uint8_t SetParameter(const CommandPacket& packet, ReplySector& reply,
                              std::uint64_t now_ms);
    std::uint8_t AtaCommand(const CommandPacket& packet, ReplySector& reply);
    std::uint8_t AtaFetch(const CommandPacket& packet, ReplySector& reply) const;
    // Carries out an ATA command or fetch, unless the ATA fault makes it go wrong.
    std::uint8_t Ata(const CommandPacket& packet, ReplySector& reply, const Faults& faults);

    void SetBackupPeriod(std::uint8_t period, std::uint64_t now_ms);
    std::uint64_t BackupPeriodMs() const;
    void StartRebuild(const RebuildState& rebuild, std::uint64_t now_ms);

    std::uint8_t disk_;
    EnclosureState state_;
    SimFlash flash_;
    PacketDecoder decoder_;
    PendingReply reply_;
    PreparedAnswers prepared_;
    std::uint64_t rebuild_start_ms_ = 0;
    std::uint64_t next_backup_ms_ = 0;  // when the schedule is on
    ControllerStats stats_;
    std::uint64_t flash_reads_since_faults_ = 0;
    std::uint64_t flash_commands_since_faults_ = 0;
    // Failures so far of the faults that fail a number of times, by flash command.
    std::array<std::uint64_t, kFlashCommandKinds> flash_failures_{};
    // ATA commands and fetches the ATA fault made go wrong so far.
    std::uint64_t ata_failures_ = 0;
};

}  // namespace raid::sim
