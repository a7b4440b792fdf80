/*
 * Simulates one enclosure's bridge controller. Read passes the first sector number of each request
 * to the packet decoder. A completed packet goes to OnPacket, which checks the header and the
 * silence faults, advances rebuild and schedule time, and lets Execute fill the zeroed reply
 * sector and pick the status before the marker texts are stamped. Execute dispatches to handlers
 * that read or change the enclosure state and the simulated flash, or that fill the per-port
 * prepared ATA answers, which AtaFetch later hands out in parts. Fault counters persist across
 * packets until RestartFaultCounts, and a reply stays hidden until its poll and time delays have
 * passed.
 */
#include "sim/controller_model.hpp"

#include <algorithm>

#include "sim/byte_fields.hpp"
#include "sim/disk_content.hpp"
#include "sim/reply_layout.hpp"

namespace raid::sim {
namespace {

// ReadInfo ORs this with the step hours cut to five bits. For example, a 24-hour step gives 0xA0 |
// 0x18 = 0xB8.
constexpr std::uint8_t kScheduleSupported = 0xA0;  // top three bits 101
constexpr std::uint8_t kStepHoursMask = 0x1F;
constexpr std::uint8_t kHighNibble = 0xF0;
// Buzzer compares only the high nibble of the buzzer byte with this value, so any low nibble
// passes.
constexpr std::uint8_t kBuzzerControllable = 0x50;  // high nibble of a controllable buzzer
constexpr std::uint8_t kMarkerDamage = 0xFF;        // a damaged marker byte is inverted
constexpr std::uint8_t kSensorsNotReported = 0xFF;
constexpr std::uint64_t kMsPerHour = 3'600'000;
constexpr std::uint64_t kSecondsPerWeek = 7 * 24 * 3600;
constexpr std::uint64_t kTimeLeftUnitSeconds = 10;

// Which of the prepared ATA answers a feature operand names.
std::optional<std::size_t> FeatureSlot(std::uint8_t feature) {
    // The slot is the column of prepared_ for a port and selects the answer builder in AtaCommand.
    // Any other feature value makes both ATA handlers return a bad parameter.
    switch (feature) {
        case wire::kAtaIdentify:
            return 0;
        case wire::kSmartReadData:
            return 1;
        case wire::kSmartReadThresholds:
            return 2;
        default:
            return std::nullopt;
    }
}

// The header each command must arrive with.
wire::Header ExpectedHeader(std::uint8_t code) {
    // Only erase, program and ATA command expect a non-query header. HeaderFits consults this only
    // for known codes.
    switch (code) {
        case wire::kCmdSpiErase:
            return wire::kHeaderErase;
        case wire::kCmdSpiProgram:
        case wire::kCmdAtaCommand:
            return wire::kHeaderLong;
        default:
            return wire::kHeaderQuery;
    }
}

// The backup codes form one contiguous range from kCmdBackupOff to kCmdBackupPreset3. BackupPreset
// relies on this to index the presets.
bool IsKnownCommand(std::uint8_t code) {
    switch (code) {
        case wire::kCmdProbe:
        case wire::kCmdReadInfo:
        case wire::kCmdReadProgress:
        case wire::kCmdReadStatus:
        case wire::kCmdSpiRead:
        case wire::kCmdSpiErase:
        case wire::kCmdSpiProgram:
        case wire::kCmdBuzzerMuteOn:
        case wire::kCmdBuzzerMuteOff:
        case wire::kCmdSetParameter:
        case wire::kCmdAtaCommand:
        case wire::kCmdAtaFetch:
            return true;
        default:
            return code >= wire::kCmdBackupOff && code <= wire::kCmdBackupPreset3;
    }
}

// A known command must carry exactly its own header. A mismatch is counted as a bad header, and
// the packet gets no reply at all.
bool HeaderFits(const CommandPacket& packet) {
    if (IsKnownCommand(packet.code())) {
        return packet.header == ExpectedHeader(packet.code());
    }
    // An unknown command still needs one of the headers in use; it is answered with a failure.
    return packet.header == wire::kHeaderQuery || packet.header == wire::kHeaderErase ||
           packet.header == wire::kHeaderLong;
}

bool IsFlashCommand(std::uint8_t code) {
    return code == wire::kCmdSpiRead || code == wire::kCmdSpiErase || code == wire::kCmdSpiProgram;
}

// What a flash command works on, and which of the faults fails it.
struct FlashCommandKind {
    std::uint8_t code;
    std::uint32_t unit;
    // This is a pointer to the member of Faults holding this command's fault; Flash reads it with
    // faults.*kind.fault.
    FlashCommandFault Faults::*fault;
};
// The position in this table also indexes flash_failures_, so read, erase and program each keep
// their own failure count.
constexpr std::array<FlashCommandKind, ControllerModel::kFlashCommandKinds> kFlashCommands = {{
    {wire::kCmdSpiRead, SimFlash::kBlockSize, &Faults::flash_read_fails},
    {wire::kCmdSpiErase, SimFlash::kEraseSize, &Faults::flash_erase_fails},
    {wire::kCmdSpiProgram, SimFlash::kBlockSize, &Faults::flash_program_fails},
}};

// The position of a flash command in kFlashCommands.
std::size_t FlashCommandIndex(std::uint8_t code) {
    // An unknown code maps to index 0, the read entry. Flash is only reached with the three flash
    // codes.
    const auto* kind = std::ranges::find(kFlashCommands, code, &FlashCommandKind::code);
    return kind != kFlashCommands.end() ? static_cast<std::size_t>(kind - kFlashCommands.begin())
                                        : 0;
}

// Runs change(byte, mask) on the bytes of `block` (which starts at flash address `start`) that
// the fault's range holds.
template <typename Change>
void ForEachByteIn(const FlashBitsFault& fault, std::uint32_t start,
                   std::span<std::uint8_t, SimFlash::kBlockSize> block, Change change) {
    // The block is skipped quickly when it shares no byte with the fault range. Otherwise each
    // byte is tested by its absolute flash address, so a range covering part of a block changes
    // only those bytes.
    if (!fault.range.Overlaps(start, SimFlash::kBlockSize)) {
        return;
    }
    for (std::uint32_t i = 0; i < SimFlash::kBlockSize; ++i) {
        if (fault.range.Holds(start + i)) {
            change(block[i], fault.mask);
        }
    }
}

bool HasFiller(const CommandPacket& packet) {
    // The filler is compared with the command bytes that follow the code byte.
    return std::equal(wire::kFiller.begin(), wire::kFiller.end(), packet.command.begin() + 1);
}

// A drive that answers ATA commands: in service, being rebuilt or inserted.
bool DriveAnswers(const DriveState& drive) {
    return drive.state_code == kDriveInService || drive.state_code == kDriveRebuildTarget ||
           drive.state_code == kDriveInserted;
}

// A port the drive-status answer describes with texts and capacity.
bool DrivePresent(const DriveState& drive) {
    // Failed and rebuild-failed drives answer no ATA commands, but the status reply still shows
    // their texts and capacity.
    return DriveAnswers(drive) || drive.state_code == kDriveFailed ||
           drive.state_code == kDriveRebuildFailed;
}

std::span<std::uint8_t> Field(ReplySector& reply, std::size_t offset, std::size_t length) {
    return std::span(reply).subspan(offset, length);
}

void PutText(ReplySector& reply, std::size_t offset, std::string_view text) {
    // Only the text bytes are copied, with no padding or terminator. The rest of the field keeps
    // the zeros the reply was cleared to.
    std::copy(text.begin(), text.end(), reply.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The commands that change the buzzer or the backup period.
bool IsSettingsCommand(const CommandPacket& packet) {
    const std::uint8_t code = packet.code();
    // SetParameter counts as a settings command only when it targets the backup period; a
    // capabilities query does not.
    return code == wire::kCmdBuzzerMuteOn || code == wire::kCmdBuzzerMuteOff ||
           (code >= wire::kCmdBackupOff && code <= wire::kCmdBackupPreset3) ||
           (code == wire::kCmdSetParameter && packet.command[1] == wire::kParamBackupPeriod);
}

}  // namespace

ControllerModel::ControllerModel(std::uint8_t disk, const EnclosureState& initial,
                                 std::uint64_t now_ms)
    : disk_(disk), state_(initial), flash_(initial.flash) {
    // A schedule with a nonzero period counts down from the scenario's time left, if given, or
    // else from one full period. A running rebuild restarts its clock at now_ms.
    if (state_.schedule && state_.schedule->period != 0) {
        next_backup_ms_ = now_ms + state_.schedule->time_left_ms.value_or(BackupPeriodMs());
    }
    if (state_.rebuild.status == kRebuildRunning) {
        StartRebuild(state_.rebuild, now_ms);
    }
}

void ControllerModel::AdvanceTo(std::uint64_t now_ms) {
    RebuildState& rebuild = state_.rebuild;
    // A rebuild with zero duration never ends by time. When time is up, the target goes back into
    // service only if it is still a rebuild target, and the rebuild state is reset to its
    // defaults.
    if (rebuild.status == kRebuildRunning && rebuild.duration_ms != 0 &&
        now_ms >= rebuild_start_ms_ + rebuild.duration_ms) {
        DriveState& target = state_.drives[rebuild.target];
        if (target.state_code == kDriveRebuildTarget) {
            target.state_code = kDriveInService;
        }
        rebuild = RebuildState{};
    }
    const std::uint64_t period_ms = BackupPeriodMs();
    // Example: with a 4-hour period of 14,400,000 ms, the next backup due at 10,000,000 and now at
    // 30,000,000, the step is 20,000,000 / 14,400,000 + 1 = 2 periods. The next backup moves to
    // 38,800,000, the first time after now.
    if (period_ms != 0 && now_ms >= next_backup_ms_) {
        // Each period that has passed was one backup; the next one is a period later.
        next_backup_ms_ += ((now_ms - next_backup_ms_) / period_ms + 1) * period_ms;
    }
}

void ControllerModel::Apply(const DiskChange& change, std::uint64_t now_ms) {
    // Time is advanced before patching, so a rebuild or backup that came due earlier is settled
    // under the old state.
    AdvanceTo(now_ms);
    if (change.mode) {
        state_.mode = *change.mode;
    }
    if (change.sensors) {
        state_.sensors = *change.sensors;
    }
    if (change.fan_rpm) {
        state_.fan_rpm = *change.fan_rpm;
    }
    if (change.temperature) {
        state_.temperature = *change.temperature;
    }
    if (change.buzzer) {
        state_.buzzer = *change.buzzer;
    }
    if (change.volume_capacity) {
        state_.volume_capacity = *change.volume_capacity;
    }
    if (change.drive) {
        const DriveChange& patch = *change.drive;
        // The index wraps, so index 2 on two drives patches drive 0. Each field is overwritten
        // only when the patch carries it.
        DriveState& drive = state_.drives[patch.index % state_.drives.size()];
        drive.state_code = patch.state_code.value_or(drive.state_code);
        drive.model = patch.model.value_or(drive.model);
        drive.serial = patch.serial.value_or(drive.serial);
        drive.capacity = patch.capacity.value_or(drive.capacity);
        drive.sector_format = patch.sector_format.value_or(drive.sector_format);
        drive.smart = patch.smart.value_or(drive.smart);
    }
    if (change.rebuild) {
        // The rebuild starts after the drive patch, so the state code it gives its target wins
        // over a patched one.
        StartRebuild(*change.rebuild, now_ms);
    }
}

void ControllerModel::StartRebuild(const RebuildState& rebuild, std::uint64_t now_ms) {
    state_.rebuild = rebuild;
    // The target wraps like a drive patch index. Only a running or failed status changes the
    // target's state code, but the start time is reset for any status.
    state_.rebuild.target = static_cast<std::uint8_t>(rebuild.target % state_.drives.size());
    rebuild_start_ms_ = now_ms;
    DriveState& target = state_.drives[state_.rebuild.target];
    if (rebuild.status == kRebuildRunning) {
        target.state_code = kDriveRebuildTarget;
    } else if (rebuild.status == kRebuildFailed) {
        target.state_code = kDriveRebuildFailed;
    }
}

std::uint64_t ControllerModel::RebuildTotal() const {
    // When no total is given, the rebuild spans the whole volume capacity.
    return state_.rebuild.total.value_or(state_.volume_capacity);
}

std::uint64_t ControllerModel::RebuildPosition(std::uint64_t now_ms) const {
    const RebuildState& rebuild = state_.rebuild;
    const std::uint64_t total = RebuildTotal();
    const std::uint64_t start = std::min(rebuild.position, total);
    if (rebuild.status != kRebuildRunning || rebuild.duration_ms == 0) {
        return start;
    }
    // Elapsed time is clamped to zero before the start and to the duration after it. Example:
    // total 1000, position 200, duration 10,000 ms and 2,500 ms elapsed give remaining 800. Then
    // 800 / 10,000 × 2,500 = 0, plus 800 % 10,000 × 2,500 / 10,000 = 200, so the position is 400.
    const std::uint64_t duration = rebuild.duration_ms;
    const std::uint64_t elapsed = std::min(now_ms - std::min(now_ms, rebuild_start_ms_), duration);
    // remaining × elapsed ÷ duration without overflow: durations stay below 2^31 ms.
    const std::uint64_t remaining = total - start;
    return start + remaining / duration * elapsed + remaining % duration * elapsed / duration;
}

void ControllerModel::Read(std::uint32_t lba, std::span<std::uint8_t> out, std::uint64_t now_ms,
                           const Faults& faults) {
    const std::size_t count = out.size() / wire::kSectorSize;
    // A buffer smaller than one sector is ignored entirely; it does not even reach the decoder.
    if (count == 0) {
        return;
    }
    // Only the first sector number goes to the decoder, so a multi-sector read is one decoding
    // step. A packet completed by this read is answered before the reply sector is checked below.
    switch (decoder_.Feed(lba)) {
        case DecodeStep::kStarted:
            reply_.present = false;
            break;
        case DecodeStep::kCompleted:
            OnPacket(decoder_.packet(), now_ms, faults);
            break;
        case DecodeStep::kBadChecksum:
            ++stats_.bad_checksums;
            break;
        default:
            break;
    }
    const std::uint64_t first = lba;
    const std::uint64_t end = first + count;
    bool reply_visible = false;
    // Bounds are 64-bit, so a request near the end of the 32-bit range cannot wrap. Example: a
    // completed packet resets polls_seen to 0, and this read then makes it 1. With zero delays
    // that passes ReplyReady, so the reply shows in the same read.
    if (first <= wire::kReplySector && wire::kReplySector < end) {
        ++reply_.polls_seen;
        reply_visible = ReplyReady(now_ms);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto sector = out.subspan(i * wire::kSectorSize, wire::kSectorSize);
        const auto number = static_cast<std::uint32_t>(first + i);
        if (reply_visible && number == wire::kReplySector) {
            std::copy(reply_.bytes.begin(), reply_.bytes.end(), sector.begin());
        } else {
            FillPlainSector(disk_, number, sector);
        }
    }
}

void ControllerModel::PowerCycle() {
    // Enclosure state, flash contents, rebuild, schedule and stats survive a power cycle.
    decoder_.Reset();
    reply_ = PendingReply{};
    prepared_ = PreparedAnswers{};
}

ControllerStats ControllerModel::stats() const {
    ControllerStats stats = stats_;
    // The abandoned count is taken from the decoder at each call rather than kept in stats_.
    stats.abandoned = decoder_.abandoned();
    return stats;
}

bool ControllerModel::FlashReadWithoutData(const CommandPacket& packet, const Faults& faults) {
    if (packet.code() != wire::kCmdSpiRead) {
        return false;
    }
    // The counter moves for every flash read that reaches here, even while the fault is off. With
    // from = 3 and count = 2, reads 3 and 4 go without data and read 5 gets data. A from value of
    // 0 turns the fault off.
    const std::uint64_t number = ++flash_reads_since_faults_;
    return faults.flash_no_data_from != 0 && number >= faults.flash_no_data_from &&
           number - faults.flash_no_data_from < faults.flash_no_data_count;
}

bool ControllerModel::SilentAfterFlashCommands(const CommandPacket& packet, const Faults& faults) {
    if (!faults.silent_after_flash_commands) {
        return false;
    }
    // The counter moves only while this fault is set. With a limit of 2, two flash commands are
    // answered. The third one, and every later packet of any kind, is ignored.
    if (IsFlashCommand(packet.code())) {
        ++flash_commands_since_faults_;
    }
    return flash_commands_since_faults_ > *faults.silent_after_flash_commands;
}

bool ControllerModel::ReplyReady(std::uint64_t now_ms) const {
    // The poll count must exceed polls_needed, so with polls_needed = 2 the third covering read is
    // the first that can show the reply.
    return reply_.present && reply_.polls_seen > reply_.polls_needed &&
           now_ms >= reply_.ready_at_ms;
}

void ControllerModel::OnPacket(const CommandPacket& packet, std::uint64_t now_ms,
                               const Faults& faults) {
    ++stats_.packets;
    // Rejected and silenced packets return before the reply, the time or the counters beyond
    // packets and bad_headers change.
    if (!HeaderFits(packet)) {
        ++stats_.bad_headers;
        return;
    }
    if (faults.silent || SilentAfterFlashCommands(packet, faults)) {
        return;
    }
    AdvanceTo(now_ms);
    ReplySector& reply = reply_.bytes;
    // The reply is cleared first, so each handler writes only its own fields and every other byte
    // reads as zero.
    reply.fill(0);
    std::uint8_t status = 0;
    if (FlashReadWithoutData(packet, faults)) {
        status = wire::kStatusNoData;
    } else {
        status = Execute(packet, reply, now_ms, faults);
    }
    // A forced status replaces the result only after the command has run, so its side effects
    // stay. Without a named command, it applies to every command.
    if (faults.forced_status &&
        (!faults.forced_status_command || *faults.forced_status_command == packet.code())) {
        status = *faults.forced_status;
    }
    reply[layout::kStatus] = status;
    PutMarkers(reply, faults);
    reply_.present = true;
    reply_.polls_needed = faults.reply_delay_polls;
    reply_.polls_seen = 0;
    // The reply becomes readable only after both the poll delay and this time delay have passed.
    reply_.ready_at_ms = now_ms + faults.reply_delay_ms;
    ++stats_.answered;
}

void ControllerModel::PutMarkers(ReplySector& reply, const Faults& faults) const {
    // The marker pair is chosen by the parity of the state's marker_pair. Mixed markers take A
    // from pair 0 and B from pair 1. A damaged byte is inverted, and its index wraps to the marker
    // length.
    const wire::MarkerPair& pair = wire::kMarkerPairs[state_.marker_pair % 2];
    if (faults.mixed_markers) {
        PutText(reply, layout::kMarkerA, wire::kMarkerPairs[0].a);
        PutText(reply, layout::kMarkerB, wire::kMarkerPairs[1].b);
    } else {
        PutText(reply, layout::kMarkerA, pair.a);
        PutText(reply, layout::kMarkerB, pair.b);
    }
    if (faults.damaged_marker != DamagedMarker::kNone) {
        const std::size_t base =
            faults.damaged_marker == DamagedMarker::kA ? layout::kMarkerA : layout::kMarkerB;
        reply[base + faults.damaged_byte % wire::kMarkerLength] ^= kMarkerDamage;
    }
}

std::uint8_t ControllerModel::Execute(const CommandPacket& packet, ReplySector& reply,
                                      std::uint64_t now_ms, const Faults& faults) {
    const std::uint8_t code = packet.code();
    // When settings are not applied, settings commands skip everything else, including the filler
    // check. Refused gives a bad parameter; otherwise the command succeeds and changes nothing.
    if (faults.settings != SettingsHandling::kApplied && IsSettingsCommand(packet)) {
        return faults.settings == SettingsHandling::kRefused ? wire::kStatusBadParameter
                                                             : wire::kStatusSuccess;
    }
    switch (code) {
        case wire::kCmdSpiRead:
        case wire::kCmdSpiErase:
        case wire::kCmdSpiProgram:
            return Flash(packet, reply, faults);
        case wire::kCmdSetParameter:
            return SetParameter(packet, reply, now_ms);
        case wire::kCmdAtaCommand:
        case wire::kCmdAtaFetch:
            return Ata(packet, reply, faults);
        default:
            break;
    }
    // Flash, parameter and ATA commands carry operands and were handled above. Codes that get here
    // are either unknown or take no operands.
    if (!IsKnownCommand(code)) {
        return wire::kStatusUnknownCommand;
    }
    // The remaining commands take no operands: they must carry the filler.
    if (!HasFiller(packet)) {
        return wire::kStatusBadParameter;
    }
    switch (code) {
        case wire::kCmdProbe:
            return wire::kStatusSuccess;
        case wire::kCmdReadInfo:
            return ReadInfo(reply, now_ms);
        case wire::kCmdReadProgress:
            return ReadProgress(reply, now_ms);
        case wire::kCmdReadStatus:
            return ReadStatus(reply);
        case wire::kCmdBuzzerMuteOn:
        case wire::kCmdBuzzerMuteOff:
            return Buzzer(code);
        default:
            return BackupPreset(code, now_ms);
    }
}

std::uint8_t ControllerModel::ReadInfo(ReplySector& reply, std::uint64_t now_ms) const {
    std::copy(state_.firmware.begin(), state_.firmware.end(),
              reply.begin() + layout::kInfoFirmware);
    if (state_.sensors) {
        reply[layout::kInfoTemperature] = state_.temperature;
        reply[layout::kInfoFanHigh] = static_cast<std::uint8_t>(state_.fan_rpm >> 8);
        reply[layout::kInfoFanLow] = static_cast<std::uint8_t>(state_.fan_rpm);
    } else {
        std::fill_n(reply.begin() + layout::kInfoSensorsInvalid, layout::kInfoSensorsInvalidLength,
                    kSensorsNotReported);
    }
    reply[layout::kInfoBuzzer] = state_.buzzer;
    if (state_.schedule) {
        const ScheduleState& schedule = *state_.schedule;
        reply[layout::kInfoPeriod] = schedule.period;
        reply[layout::kInfoScheduleStep] =
            static_cast<std::uint8_t>(kScheduleSupported | (schedule.step_hours & kStepHoursMask));
        std::copy(schedule.presets.begin(), schedule.presets.end(),
                  reply.begin() + layout::kInfoPresets);
        if (schedule.period != 0) {
            // Whole weeks, then the rest in 10-second units; a started unit counts.
            const std::uint64_t left_s =
                (next_backup_ms_ - std::min(next_backup_ms_, now_ms) + 999) / 1000;
            // Example: with the next backup 90,000,500 ms ahead, left_s is 90,001. That is 0
            // weeks, since a week is 604,800 s, and the field gets (90,001 + 9) / 10 = 9,001
            // units.
            const std::uint64_t rest_s = left_s % kSecondsPerWeek;
            reply[layout::kInfoWeeksLeft] = static_cast<std::uint8_t>(left_s / kSecondsPerWeek);
            PutBigEndian(Field(reply, layout::kInfoTimeLeft, 2),
                         (rest_s + kTimeLeftUnitSeconds - 1) / kTimeLeftUnitSeconds);
        }
    }
    PutAtaString(Field(reply, layout::kInfoModel, layout::kInfoModelLength), state_.model);
    // PutAtaString pads with spaces, so an empty model is cleared back to zeros. The volume
    // capacity here is little-endian, while port capacities in the status reply are big-endian.
    if (state_.model.empty()) {
        std::fill_n(reply.begin() + layout::kInfoModel, layout::kInfoModelLength, 0);
    }
    PutLittleEndian(Field(reply, layout::kInfoVolumeCapacity, layout::kCapacityLength),
                    state_.volume_capacity);
    return wire::kStatusSuccess;
}

std::uint8_t ControllerModel::ReadProgress(ReplySector& reply, std::uint64_t now_ms) const {
    reply[layout::kProgressStatus] = state_.rebuild.status;
    PutBigEndian(Field(reply, layout::kProgressTotal, layout::kProgressTotalLength),
                 RebuildTotal());
    PutBigEndian(Field(reply, layout::kProgressPosition, layout::kProgressPositionLength),
                 RebuildPosition(now_ms));
    return wire::kStatusSuccess;
}

std::uint8_t ControllerModel::ReadStatus(ReplySector& reply) const {
    // Only ports 0 and 1 are reported. A port without a present drive shows just its state code,
    // and its texts and capacity stay zero.
    reply[layout::kStatusMode] = state_.mode;
    constexpr std::array<std::size_t, 2> kBlocks = {layout::kPortBlock0, layout::kPortBlock1};
    for (std::size_t port = 0; port < kBlocks.size(); ++port) {
        const DriveState& drive = state_.drives[port];
        const std::size_t block = kBlocks[port];
        reply[block + layout::kPortState] = drive.state_code;
        if (!DrivePresent(drive)) {
            continue;
        }
        PutAtaString(Field(reply, block + layout::kPortModel, layout::kPortModelLength),
                     drive.model);
        PutAtaString(Field(reply, block + layout::kPortSerial, layout::kPortSerialLength),
                     drive.serial);
        PutBigEndian(Field(reply, block + layout::kPortCapacity, layout::kCapacityLength),
                     drive.capacity);
    }
    return wire::kStatusSuccess;
}

std::uint8_t ControllerModel::Flash(const CommandPacket& packet, ReplySector& reply,
                                    const Faults& faults) {
    if (packet.command[1] != wire::kSpiSelect) {
        return wire::kStatusBadParameter;
    }
    // The block number is built from command bytes 2 and 3, high byte first.
    const std::uint32_t block =
        static_cast<std::uint32_t>(packet.command[2]) << 8 | packet.command[3];
    const std::size_t index = FlashCommandIndex(packet.code());
    const FlashCommandKind& kind = kFlashCommands[index];
    // The unit the command works on, where the chip puts it.
    const std::uint32_t start = flash_.AddressOf(block) / kind.unit * kind.unit;
    const FlashCommandFault& fault = faults.*kind.fault;
    std::uint64_t& failures = flash_failures_[index];
    // A matching fault fails the command each time while fewer than `times` failures have been
    // counted, or always when times is unset. A failed command leaves the flash untouched.
    if (fault.range.Overlaps(start, kind.unit) && (!fault.times || failures < *fault.times)) {
        ++failures;
        return fault.status;
    }
    switch (packet.code()) {
        case wire::kCmdSpiRead: {
            const std::span<std::uint8_t, SimFlash::kBlockSize> out(
                reply.begin() + layout::kSpiData, SimFlash::kBlockSize);
            flash_.ReadBlock(block, out);
            // Altered reads flip the masked bits only in the reply copy; the flash itself keeps
            // its data.
            ForEachByteIn(faults.flash_altered_reads, start, out,
                          [](std::uint8_t& byte, std::uint8_t mask) { byte ^= mask; });
            break;
        }
        case wire::kCmdSpiErase:
            flash_.EraseSectorOf(block);
            break;
        default: {
            std::array<std::uint8_t, SimFlash::kBlockSize> data{};
            std::copy(packet.data.begin(), packet.data.end(), data.begin());
            // Stuck bits OR the mask into the data before programming, so those bits end up set in
            // flash whatever the packet held.
            ForEachByteIn(faults.flash_stuck_bits, start, data,
                          [](std::uint8_t& byte, std::uint8_t mask) { byte |= mask; });
            flash_.ProgramBlock(block, data);
            break;
        }
    }
    return wire::kStatusSuccess;
}

std::uint8_t ControllerModel::Buzzer(std::uint8_t code) {
    // Buzzer commands work only when the high nibble marks a controllable buzzer, and the whole
    // byte is then replaced.
    if ((state_.buzzer & kHighNibble) != kBuzzerControllable) {
        return wire::kStatusNotSupported;
    }
    state_.buzzer = code == wire::kCmdBuzzerMuteOn ? kBuzzerMuted : kBuzzerEnabled;
    return wire::kStatusSuccess;
}

std::uint8_t ControllerModel::BackupPreset(std::uint8_t code, std::uint64_t now_ms) {
    if (!state_.schedule) {
        return wire::kStatusNotSupported;
    }
    // The code after kCmdBackupOff selects presets[0], the next one presets[1], and so on.
    const std::uint8_t period =
        code == wire::kCmdBackupOff ? 0 : state_.schedule->presets[code - wire::kCmdBackupOff - 1];
    SetBackupPeriod(period, now_ms);
    return wire::kStatusSuccess;
}

std::uint8_t ControllerModel::SetParameter(const CommandPacket& packet, ReplySector& reply,
                                           std::uint64_t now_ms) {
    const std::uint8_t sub_code = packet.command[1];
    const std::uint8_t p2 = packet.command[2];
    const std::uint8_t p3 = packet.command[3];
    // The code and sub-code are echoed even when the command fails. A capabilities query must
    // match p2 and the tail exactly; a backup-period request takes p2 as the new period and echoes
    // it back.
    reply[layout::kParamEchoCommand] = packet.code();
    reply[layout::kParamEchoSubCode] = sub_code;
    if (sub_code == wire::kParamCapabilities && p2 == wire::kParamCapabilitiesP2 &&
        p3 == wire::kParamTail) {
        if (!state_.capabilities) {
            return wire::kStatusNotSupported;
        }
        reply[layout::kParamAnswer] = *state_.capabilities;
        return wire::kStatusSuccess;
    }
    if (sub_code == wire::kParamBackupPeriod && p3 == wire::kParamTail) {
        if (!state_.schedule) {
            return wire::kStatusNotSupported;
        }
        SetBackupPeriod(p2, now_ms);
        reply[layout::kParamAnswer] = p2;
        return wire::kStatusSuccess;
    }
    return wire::kStatusBadParameter;
}

std::uint8_t ControllerModel::Ata(const CommandPacket& packet, ReplySector& reply,
                                  const Faults& faults) {
    const bool command = packet.code() == wire::kCmdAtaCommand;
    // An ATA command matches the fault with part 0, and a fetch with its requested part.
    const std::uint8_t part = command ? 0 : packet.command[3];
    const AtaFault& fault = faults.ata_fails;
    const bool goes_wrong =
        fault.Matches(packet.command[1], part) && (!fault.times || ata_failures_ < *fault.times);
    if (goes_wrong) {
        ++ata_failures_;
    }
    // Without an echo, a matched fault returns its status and does no work. With an echo, the
    // command still runs, and then the fault's 16-bit echo overwrites the echo bytes, high byte
    // first.
    if (goes_wrong && !fault.echo) {
        reply[layout::kAtaEchoCommand] = packet.code();
        reply[layout::kAtaEchoFeature] = packet.command[1];
        return fault.status;
    }
    const std::uint8_t status = command ? AtaCommand(packet, reply) : AtaFetch(packet, reply);
    if (goes_wrong) {
        reply[layout::kAtaEchoCommand] = static_cast<std::uint8_t>(*fault.echo >> 8);
        reply[layout::kAtaEchoFeature] = static_cast<std::uint8_t>(*fault.echo & 0xFF);
    }
    return status;
}

std::uint8_t ControllerModel::AtaCommand(const CommandPacket& packet, ReplySector& reply) {
    const std::uint8_t feature = packet.command[1];
    const std::uint8_t port = packet.command[2];
    reply[layout::kAtaEchoCommand] = packet.code();
    reply[layout::kAtaEchoFeature] = feature;
    const auto slot = FeatureSlot(feature);
    // The feature must be known, the port below the drive count and byte 3 zero. Then the data
    // must be the register frame for this feature, with a zero feature for IDENTIFY, followed only
    // by zeros.
    if (!slot || port >= state_.drives.size() || packet.command[3] != 0) {
        return wire::kStatusBadParameter;
    }
    // The data must be exactly the register frame of this command, followed by zeros.
    auto frame = wire::kFrameTemplate;
    frame[wire::kFrameCommand] =
        feature == wire::kAtaIdentify ? wire::kAtaIdentify : wire::kAtaSmart;
    frame[wire::kFrameFeature] = feature == wire::kAtaIdentify ? 0 : feature;
    if (!std::equal(frame.begin(), frame.end(), packet.data.begin()) ||
        !std::all_of(packet.data.begin() + wire::kFrameLength, packet.data.end(),
                     [](std::uint8_t byte) { return byte == 0; })) {
        return wire::kStatusBadParameter;
    }
    const DriveState& drive = state_.drives[port];
    if (!DriveAnswers(drive)) {
        return wire::kStatusDriveNotReady;
    }
    // The answer is built from the drive's state at this moment and replaces the slot's earlier
    // answer. Later drive changes do not show in fetches until the command is sent again.
    switch (*slot) {
        case 0:
            prepared_[port][*slot] = IdentifyAnswer(drive);
            break;
        case 1:
            prepared_[port][*slot] = SmartDataAnswer(drive);
            break;
        default:
            prepared_[port][*slot] = SmartThresholdsAnswer(drive);
            break;
    }
    return wire::kStatusSuccess;
}

std::uint8_t ControllerModel::AtaFetch(const CommandPacket& packet, ReplySector& reply) const {
    const std::uint8_t feature = packet.command[1];
    const std::uint8_t port = packet.command[2];
    const std::uint8_t part = packet.command[3];
    reply[layout::kAtaEchoCommand] = packet.code();
    reply[layout::kAtaEchoFeature] = feature;
    const auto slot = FeatureSlot(feature);
    // Parts are numbered from 1, and part 1 covers the first kAtaPartLength bytes of the answer. A
    // slot never prepared since construction or the last power cycle reports the drive as not
    // ready.
    if (!slot || port >= state_.drives.size() || part < 1 || part > wire::kAtaParts) {
        return wire::kStatusBadParameter;
    }
    const std::optional<AtaBlock>& answer = prepared_[port][*slot];
    if (!answer) {
        return wire::kStatusDriveNotReady;
    }
    const auto first = answer->begin() + (part - 1) * layout::kAtaPartLength;
    std::copy(first, first + layout::kAtaPartLength, reply.begin() + layout::kAtaPart);
    return wire::kStatusSuccess;
}

void ControllerModel::SetBackupPeriod(std::uint8_t period, std::uint64_t now_ms) {
    // An explicit period discards the scenario's time left. A period of 0 sets the next backup to
    // now, which AdvanceTo ignores while the period is 0.
    state_.schedule->period = period;
    state_.schedule->time_left_ms.reset();
    next_backup_ms_ = now_ms + BackupPeriodMs();
}

std::uint64_t ControllerModel::BackupPeriodMs() const {
    if (!state_.schedule) {
        return 0;
    }
    // The period is widened to 64 bits before multiplying. Example: period 3 with an 8-hour step
    // gives 3 × 8 × 3,600,000 = 86,400,000 ms. Without a schedule the result is 0, which switches
    // off schedule advancing.
    return std::uint64_t{state_.schedule->period} * state_.schedule->step_hours * kMsPerHour;
}

}  // namespace raid::sim
