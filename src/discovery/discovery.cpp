/*
 * Runs one discovery pass and publishes it. RunDiscovery scans the volumes and then probes the
 * physical drives into the pass_ workspace, which holds the found list, facts, information records
 * and per-disk outcomes. It probes a second time when the first probe finds nothing. Each
 * enclosure is identified through the channel and gets its firmware head, capabilities and status
 * read. A disk another console holds is carried over from the published list. Publish then copies
 * the pass into the selection's published list and the shared records. EnumerateDriveLetters and
 * CountPhysicalDrives set the counts that the probe uses to stop early.
 */
#include "discovery/discovery.hpp"

#include <algorithm>

#include "device/command_codes.hpp"
#include "firmware/firmware_image_layout.hpp"
#include "model/ata_text.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"

namespace raid::discovery {

namespace {

// Bytes read from the start of the flash to find the firmware type code.
constexpr std::size_t kFirmwareProbeBytes = 256;

// The facts of an enclosure that the device list keeps in its runtime record, as pairs (fact,
// kept): the one list that publishing a discovery and keeping a busy enclosure both copy.
template <typename Facts, typename Runtime, typename Copy>
void ForEachKeptFact(Facts& facts, Runtime& device, Copy copy) {
    // The lambda sets the direction: KeepBusyEnclosure copies runtime into facts, and Publish
    // copies facts into runtime. A fact added here stays in step both ways.
    copy(facts.port_swap, device.port_swap);
    copy(facts.has_info, device.sensors);
    copy(facts.capability, device.features);
    copy(facts.menu_set, device.menu_set);
    copy(facts.reads, device.reads);
    copy(facts.bridge_type, device.bridge_type);
    copy(facts.firmware_type, device.firmware_type);
}

// The firmware that lists its drives in port order though its revision byte says otherwise.
constexpr std::array<std::uint8_t, 3> kUnswappedFirmware{0x14, 0x04, 0x03};
// A set bit in the firmware revision byte means the drives are listed in port order.
constexpr std::uint8_t kRevisionUnswappedBit = 0x10;

// INQUIRY's vendor and product text and where discovery puts it.
constexpr std::size_t kInquiryVendorOffset = 8;
constexpr std::size_t kInquiryTextSize = 16;

using model::InfoRecord;
namespace info = model::info;

}  // namespace

std::size_t Discovery::EnumerateDriveLetters() {
    s_.inventory.Refresh();
    const std::uint32_t mask = s_.inventory.LogicalDriveMask();
    pass_.letter_count = 0;
    // Bits 0 and 1 (A and B) are skipped: a mask of 0x1C yields C, D and E. The loop stops at
    // kMaxDriveLetters.
    for (int bit = 2; bit < 26 && pass_.letter_count < device::kMaxDriveLetters; ++bit) {
        if ((mask >> bit & 1U) != 0) {
            pass_.letters[pass_.letter_count++] = static_cast<char>('A' + bit);
        }
    }
    return pass_.letter_count;
}

// Opens each drive number with no lock wait. A drive that opens is closed and counted, and one
// reported in use is counted without an open.
std::size_t Discovery::CountPhysicalDrives() {
    std::size_t count = 0;
    for (std::uint8_t drive = 0; drive < device::kMaxPhysicalDrives; ++drive) {
        // A disk that another console has open is there all the same: counting does not wait
        // for it.
        const device::OpenResult disk =
            s_.transport.OpenEnclosureDisk(device::PhysicalDrive(drive), device::kNoLockWait);
        if (disk.ok()) {
            s_.transport.CloseDisk(disk.handle);
            ++count;
        } else if (device::IsDiskInUse(disk.cause)) {
            ++count;
        }
    }
    pass_.physical_count = count;
    return count;
}

void Discovery::ScanVolumes() {
    pass_.volume_count = 0;
    for (std::size_t i = 0; i < pass_.letter_count; ++i) {
        // Reaching kMaxVolumes shows the message and stops, leaving volume_count at kMaxVolumes.
        if (i == kMaxVolumes) {
            s_.messages.ShowMessage("Drive Count Must less than 20.", "");
            return;
        }
        s_.pump.ProcessPending();
        VolumeEntry& volume = pass_.volumes[i];
        // Reset, so an extent from an earlier pass never stays in the entry.
        volume = VolumeEntry{};
        volume.letter = pass_.letters[i];
        volume.drive_type = s_.inventory.DriveType(volume.letter);
        const device::VolumeQuery query = s_.inventory.QueryVolume(volume.letter);
        // A volume that would not open is marked kDriveTypeUnopened, replacing the system's type.
        if (!query.opened) {
            volume.drive_type = device::kDriveTypeUnopened;
        } else if (query.extent) {
            volume.disk_number = query.extent->disk_number;
            volume.starting_offset = query.extent->starting_offset;
            volume.length = query.extent->length;
        }
        pass_.volume_count = i + 1;
    }
}

std::size_t Discovery::ProbeEnclosures() {
    ++pass_.probe_runs;
    std::size_t found = 0;
    std::size_t opened = 0;
    // The whole workspace is cleared; ProbeEnclosures may run twice in one discovery.
    pass_.found = model::DeviceList{};
    pass_.disks.clear();
    for (auto& info : pass_.infos) {
        info.fill(0);
    }
    // Loaded once, so the whole pass uses one setting.
    const bool probe_all = probe_all_.load();
    // Once as many drives opened as were counted, the rest are not probed; those the system
    // lists are still opened, so that a drive that would not open is reported.
    bool all_counted_opened = false;
    for (std::uint8_t drive = 0; drive < device::kMaxPhysicalDrives; ++drive) {
        // Closing ends the loop early with what was found so far.
        if (closing_.load()) {
            break;
        }
        s_.pump.ProcessPending();
        const std::optional<device::PhysicalDiskInfo> listed = s_.inventory.PhysicalDisk(drive);
        if (all_counted_opened && !listed) {
            continue;
        }
        DiskOutcome outcome;
        outcome.drive = drive;
        outcome.disk = listed.value_or(device::PhysicalDiskInfo{});
        // A disk on a bus that no enclosure uses is not probed: its probe could only wait out
        // its whole limit.
        const bool skipped = !probe_all && !device::MayBeEnclosure(outcome.disk.bus);
        {
            const device::ScopedDisk disk(s_.transport, device::PhysicalDrive(drive), lock_wait_);
            if (!disk.ok()) {
                const bool in_use = device::IsDiskInUse(disk.cause());
                // A failed open is recorded only for a listed or in-use disk; an empty drive
                // number leaves no outcome.
                if (listed || in_use) {
                    outcome.verdict = skipped ? DiskVerdict::kSkipped : DiskVerdict::kOpenFailed;
                    outcome.open_error = disk.error();
                    outcome.open_cause = disk.cause();
                    pass_.disks.push_back(std::move(outcome));
                }
                if (in_use) {
                    // Counted, though not opened: the drives after it are still probed.
                    all_counted_opened = ++opened >= pass_.physical_count;
                    // A busy disk is kept only when it was published before at this drive number.
                    if (!skipped && found < model::kMaxEnclosures &&
                        KeepBusyEnclosure(drive, found)) {
                        ++found;
                    }
                }
                continue;
            }
        }
        // Opened, but beyond the counted drives: recorded, not probed.
        if (all_counted_opened) {
            outcome.verdict = skipped ? DiskVerdict::kSkipped : DiskVerdict::kNotCounted;
            pass_.disks.push_back(std::move(outcome));
            continue;
        }
        InfoRecord& info = pass_.infos[drive];
        // A plain drive number; the enclosure bit is added only when identification finds one.
        std::uint32_t entry = drive;
        if (skipped) {
            outcome.verdict = DiskVerdict::kSkipped;
        } else if (found >= model::kMaxEnclosures) {
            outcome.verdict = DiskVerdict::kSlotsFull;
        } else {
            selection_.drive_being_probed = drive;
            outcome.identification = IdentifyDisk(s_.channel, s_.clock, info);
            if (outcome.identification.finding == ProbeFinding::kEnclosure) {
                EnclosureFacts& facts = pass_.facts[found];
                facts = EnclosureFacts{};
                if ((info[info::kBuzzer] & info::kBuzzerControllableMask) ==
                    info::kBuzzerControllable) {
                    facts.capability |= device::kFeatureBuzzer;
                }
                if ((info[info::kScheduleSupport] & info::kScheduleSupportMask) ==
                    info::kScheduleSupported) {
                    facts.capability |= device::kFeatureSchedule;
                }
                // Moves the firmware bytes from the answer area into the record's firmware field,
                // where port_swap and the firmware text read them.
                std::copy_n(info.begin() + model::answer::kFirmware, info::kFirmwareSize,
                            info.begin() + info::kFirmware);
                entry = drive | model::kEntryEnclosureBit;
                facts.bridge_type = outcome.identification.bridge_type;
            }
        }
        pass_.disks.push_back(std::move(outcome));
        if ((entry & model::kEntryEnclosureBit) != 0) {
            // Runs before the entry is stored, with found as the position for its facts and
            // status.
            IdentifyEnclosure(drive, found, info);
            selection_.drive_being_probed = entry;
            pass_.found.entries[found] = entry;
            pass_.found.count = ++found;
        }
        all_counted_opened = ++opened >= pass_.physical_count;
    }
    return found;
}

// Finds the drive in the published list and copies that device's runtime facts and information
// record into the pass at position. It returns false when the drive was never published, so a busy
// disk not known as an enclosure is left out.
bool Discovery::KeepBusyEnclosure(std::uint8_t drive, std::size_t position) {
    const model::DeviceList& published = selection_.published;
    for (std::size_t listed = 0; listed < published.count; ++listed) {
        const std::uint32_t entry = published.entries[listed];
        if ((entry & device::kEntryDriveMask) != drive) {
            continue;
        }
        // The runtime record is indexed by published position, not by drive number.
        const model::DeviceRuntime& device = records_.runtime[listed];
        EnclosureFacts& facts = pass_.facts[position];
        facts = EnclosureFacts{};
        ForEachKeptFact(facts, device, [](auto& fact, const auto& kept) { fact = kept; });
        // The disk description is taken fresh from the inventory, not carried over.
        facts.disk = s_.inventory.PhysicalDisk(drive).value_or(device::PhysicalDiskInfo{});
        // The same information record as published: the comparison finds the same device.
        pass_.infos[drive] = records_.information[drive];
        pass_.found.entries[position] = entry;
        pass_.found.count = position + 1;
        return true;
    }
    return false;
}

void Discovery::IdentifyEnclosure(std::uint8_t drive, std::size_t position, InfoRecord& info) {
    EnclosureFacts& facts = pass_.facts[position];

    // head starts zeroed.
    std::array<std::uint8_t, kFirmwareProbeBytes> head{};
    (void)s_.flash.ReadSPI(device::PhysicalDrive(drive), 0, head);
    facts.firmware_type = head[firmware::image::kTypeCodeOffset];

    // The model comes from the answer when its first byte is non-zero. Otherwise INQUIRY's vendor
    // and product text is used with each byte pair swapped (j ^ 1): position 0 takes byte 9, and
    // position 1 takes byte 8. The rest is padded with spaces.
    if (info[model::answer::kModel] != 0) {
        facts.name_from_info = true;
        std::copy_n(info.begin() + model::answer::kModel, info::kModelSize,
                    info.begin() + info::kModel);
    } else {
        const device::ScopedDisk disk(s_.transport, device::PhysicalDrive(drive));
        std::array<std::uint8_t, device::kInquiryLength> inquiry{};
        if (disk.ok() && s_.transport.InquireDisk(disk.handle(), inquiry)) {
            for (std::size_t j = 0; j < kInquiryTextSize; ++j) {
                info[info::kModel + j] = inquiry[kInquiryVendorOffset + (j ^ 1U)];
            }
            std::fill_n(info.begin() + info::kModel + kInquiryTextSize,
                        info::kModelSize - kInquiryTextSize, std::uint8_t{' '});
        }
    }

    facts.disk = s_.inventory.PhysicalDisk(drive).value_or(device::PhysicalDiskInfo{});
    if (facts.disk.stable_id.empty()) {
        std::string model =
            model::UnswapAtaText(std::span(info).subspan(info::kModel, info::kModelSize));
        // The count 2 makes the NUL part of the trimmed set. An all-blank model gives npos + 1 = 0
        // and erases everything.
        model.erase(model.find_last_not_of(" \0", std::string::npos, 2) + 1);
        // Used only when the system gives no stable id: the model plus the firmware text.
        facts.disk.stable_id = model::Latin1ToUtf8(model + " " + model::InfoFirmwareText(info));
    }

    const std::uint8_t revision = info[info::kFirmware + 3];
    // The drives are swapped unless the firmware is the listed one, the revision is zero, or bit
    // 0x10 is set. Revision 0x05 swaps, and 0x15 does not.
    facts.port_swap = !std::equal(kUnswappedFirmware.begin(), kUnswappedFirmware.end(),
                                  info.begin() + info::kFirmware) &&
                      revision != 0 && (revision & kRevisionUnswappedBit) == 0;
    // Sensors count as present only when both validity bytes are zero.
    facts.has_info = info[info::kSensorsValid1] == 0 && info[info::kSensorsValid2] == 0;

    s_.channel.SetCommandParameters(device::kCmdSetParameter, device::kParamCapabilities, 0xEF,
                                    0xDF);
    s_.clock.SleepMs(device::kCommandPauseMs);
    // The answer byte is trusted only when the reply echoes both the command code and the operand.
    // kFeatureUserPeriod is added only then.
    if (device::Succeeded(s_.channel.ExecuteCommand(device::kCmdSetParameter, scratch_)) &&
        scratch_[device::reply::kParamEchoCodeOffset] == device::kCmdSetParameter &&
        scratch_[device::reply::kParamEchoOperandOffset] == device::kParamCapabilities) {
        facts.capability |=
            device::kFeatureUserPeriod | scratch_[device::reply::kParamAnswerOffset];
    }
    facts.menu_set = (facts.capability & device::kFeatureSchedule) != 0
                         ? device::kMenuSetWithSchedule
                         : device::kMenuSetPlain;

    FillStatus(drive, position, info);
}

// Each status read pauses first and is recorded in the facts' read log, with a failure text only
// when it failed.
device::CommandResult Discovery::ReadForFill(model::StatusRead read, std::uint8_t code,
                                             EnclosureFacts& facts) {
    s_.clock.SleepMs(device::kCommandPauseMs);
    const device::CommandResult result = s_.channel.ExecuteCommand(code, scratch_);
    facts.reads.Record(
        read, result,
        device::Succeeded(result) ? std::string() : s_.channel.DescribeFailure(result));
    return result;
}

// The runtime here exists only for decoding; Publish builds the kept one from the facts.
void Discovery::FillStatus(std::uint8_t drive, std::size_t position, const InfoRecord& info) {
    EnclosureFacts& facts = pass_.facts[position];
    model::DeviceRuntime device;
    device.port_swap = facts.port_swap;
    device.features = facts.capability;

    if (!device::Succeeded(
            ReadForFill(model::StatusRead::kDriveStatus, device::kCmdReadStatus, facts))) {
        // A failed status read returns before the status record is touched.
        return;
    }
    model::StatusSector& record = records_.status[drive];
    model::DecodeDriveStatus(scratch_, device, record, model::DecodeForm::kDiscovery, drive);
    record[model::status::kSensorStatus] =
        facts.has_info ? model::status::kSensorsReported : model::status::kSensorsAbsent;
    model::DecodeControllerInfo(info, device, record, false);

    const model::Answer* rebuild = nullptr;
    // Rebuild progress is read only in mirroring mode. On failure, the capacity fill gets no
    // rebuild answer.
    if (record[model::status::kRaidMode] == model::kModeMirroring) {
        if (device::Succeeded(
                ReadForFill(model::StatusRead::kRebuildStatus, device::kCmdReadProgress, facts))) {
            record[model::status::kRebuildStatus] = scratch_[model::answer::kRebuildStatus];
            rebuild = &scratch_;
        }
    }
    model::FillSystemCapacity(record, info, facts.name_from_info, rebuild);
}

std::size_t Discovery::RunDiscovery() {
    // Reset so the count covers both probes of this discovery.
    pass_.probe_runs = 0;
    ScanVolumes();
    std::size_t found = ProbeEnclosures();
    if (found == 0) {
        found = ProbeEnclosures();
    }
    return found;
}

void Discovery::Publish() {
    selection_.published = pass_.found;
    // Only the volumes the scan filled are published.
    published_volumes_.assign(pass_.volumes.begin(), pass_.volumes.begin() + pass_.volume_count);
    for (std::size_t slot = 0; slot < model::kSlots; ++slot) {
        records_.information[slot] = pass_.infos[slot];
    }
    published_disks_ = pass_.disks;
    for (std::size_t position = 0; position < pass_.found.count; ++position) {
        const EnclosureFacts& facts = pass_.facts[position];
        model::DeviceRuntime& device = records_.runtime[position];
        device = model::DeviceRuntime{};
        ForEachKeptFact(facts, device, [](const auto& fact, auto& kept) { kept = fact; });
        const auto& record =
            records_.status[pass_.found.entries[position] & device::kEntryDriveMask];
        // Status records are indexed by drive number, so the entry's enclosure bit is masked off
        // first.
        device.rebuild_active = record[model::status::kActivityFlags] != 0;
    }
}

}  // namespace raid::discovery
