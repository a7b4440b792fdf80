#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "device/capability_bits.hpp"
#include "device/command_channel.hpp"
#include "device/disk_transport.hpp"
#include "device/menu_sets.hpp"
#include "device/storage_inventory.hpp"
#include "discovery/enclosure_identity.hpp"
#include "firmware/flash_access.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"
#include "platform/user_messages.hpp"

namespace raid::discovery {

// The volume table holds the first 20 drive letters; discovery stops at the 21st.
inline constexpr std::size_t kMaxVolumes = 20;
static_assert(kMaxVolumes <= device::kMaxDriveLetters);

struct VolumeEntry {
    char letter = 0;
    std::uint8_t drive_type = 0;  // kDriveTypeUnopened when the volume could not be opened
    std::uint8_t disk_number = 0;
    std::uint64_t starting_offset = 0;
    std::uint64_t length = 0;
};

// What discovery learns about one enclosure, by its position in the new list.
struct EnclosureFacts {
    device::BridgeType bridge_type = 0;
    std::uint8_t capability = 0;     // kFeature* bits
    std::uint8_t firmware_type = 0;  // flash byte 0x95
    std::uint8_t menu_set = 0;
    bool name_from_info = false;
    bool port_swap = false;
    bool has_info = false;  // fan and temperature are reported
    // How a user finds the enclosure again: its OS device path, and a name that survives
    // restarts (the disk's persistent name, else the controller's model and firmware texts,
    // taken from Latin-1 into UTF-8).
    device::PhysicalDiskInfo disk;
    // How the status reads of the fill went: which fields of the status record hold a value.
    model::StatusReads reads{};
};

// What discovery did with one physical drive that the system lists or that opened.
enum class DiskVerdict : std::uint8_t {
    kSkipped,     // attached through a bus that no enclosure uses: not probed
    kOpenFailed,  // could not be opened
    kSlotsFull,   // not probed: the enclosure slots were all taken
    kNotCounted,  // not probed: it opened only after the drives were counted
    kProbed,      // probed; the identification says what answered
};

struct DiskOutcome {
    std::uint8_t drive = 0;
    device::PhysicalDiskInfo disk;  // as the inventory lists it; empty path when it does not
    DiskVerdict verdict = DiskVerdict::kProbed;
    std::string open_error;      // kOpenFailed: the backend's message
    std::error_code open_cause;  // kOpenFailed: the system's error, when it is one
    Identification identification;

    bool enclosure() const {
        return verdict == DiskVerdict::kProbed &&
               identification.finding == ProbeFinding::kEnclosure;
    }
};

// Everything one discovery pass produces before it is published.
struct DiscoveryPass {
    std::array<char, device::kMaxDriveLetters> letters{};
    std::size_t letter_count = 0;
    std::size_t physical_count = 0;
    std::array<VolumeEntry, kMaxVolumes> volumes{};
    std::size_t volume_count = 0;
    model::DeviceList found;
    std::array<EnclosureFacts, model::kMaxEnclosures> facts{};
    std::array<model::InfoRecord, device::kMaxPhysicalDrives> infos{};  // the probe table
    std::size_t probe_runs = 0;      // ProbeEnclosures calls in the last RunDiscovery
    std::vector<DiskOutcome> disks;  // the last ProbeEnclosures, by drive number
};

// Finds the enclosures among physical drives 0-9: probes each drive with the controller's
// commands, identifies it, reads what the console needs to know about it, and fills its status
// record. Runs on the discovery worker; its commands address the drive being probed.
class Discovery {
  public:
    struct Services {
        device::DiskTransport& transport;
        device::CommandChannel& channel;
        firmware::FlashAccess& flash;
        device::StorageInventory& inventory;
        platform::Clock& clock;
        platform::MessagePump& pump;
        platform::UserMessages& messages;
    };

    Discovery(const Services& services, model::DeviceSelection& selection,
              model::EnclosureRecords& records, const std::atomic<bool>& closing)
        : s_(services), selection_(selection), records_(records), closing_(closing) {}

    std::size_t EnumerateDriveLetters();
    std::size_t CountPhysicalDrives();
    void ScanVolumes();
    std::size_t ProbeEnclosures();
    // Volumes, then enclosures; when none is found, the drives are probed once more.
    std::size_t RunDiscovery();

    // Makes the pass the console's view: the new list and information records replace the
    // published ones, and each enclosure's run-time state starts from what was found.
    void Publish();

    // Probe every drive, whatever its bus; by default only drives attached through USB, or
    // through a bus the system does not name, are probed. Set before discovery runs.
    void set_probe_all(bool probe_all) { probe_all_ = probe_all; }
    // How long a probe waits for a disk that another console has open; set before discovery
    // runs.
    void set_lock_wait(std::chrono::milliseconds wait) { lock_wait_ = wait; }

    const DiscoveryPass& pass() const { return pass_; }
    // What the published pass did with each drive: read on the owner thread.
    const std::vector<DiskOutcome>& published_disks() const { return published_disks_; }
    // The volume table of the published pass: read on the owner thread while a later pass may
    // be filling its own.
    const std::vector<VolumeEntry>& published_volumes() const { return published_volumes_; }

  private:
    // A published enclosure whose disk stayed in use by another console through the whole
    // wait: it is not gone, so it keeps its place in the new list with what was published
    // about it, and no removal is reported. False when `drive` was not a published enclosure.
    bool KeepBusyEnclosure(std::uint8_t drive, std::size_t position);
    void IdentifyEnclosure(std::uint8_t drive, std::size_t position, model::InfoRecord& info);
    void FillStatus(std::uint8_t drive, std::size_t position, const model::InfoRecord& info);
    device::CommandResult ReadForFill(model::StatusRead read, std::uint8_t code,
                                      EnclosureFacts& facts);

    Services s_;
    model::DeviceSelection& selection_;
    model::EnclosureRecords& records_;
    const std::atomic<bool>& closing_;
    DiscoveryPass pass_;
    std::vector<VolumeEntry> published_volumes_;
    std::vector<DiskOutcome> published_disks_;
    std::atomic<bool> probe_all_{false};
    std::chrono::milliseconds lock_wait_ = device::kDiskLockWait;
    model::Answer scratch_{};
};

}  // namespace raid::discovery
