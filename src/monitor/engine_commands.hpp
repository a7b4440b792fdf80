#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "discovery/discovery.hpp"
#include "firmware/firmware_upgrade.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "model/enclosure_settings.hpp"
#include "model/smart_records.hpp"

namespace raid::monitor {

// What the windows read of the engine, on the owner thread: the published list and the device
// choice, the records, the watch check boxes, the first pass and the published volumes.
class EngineState {
  public:
    virtual ~EngineState() = default;
    virtual const model::DeviceSelection& selection() const = 0;
    virtual const model::EnclosureRecords& records() const = 0;
    // The watch check boxes, "Device1" (position 0) and "Device2" (position 1).
    virtual bool IsWatched(std::size_t position) const = 0;
    // Set from start-up until the first refresh has been logged and drawn; the monitoring
    // engine ends it, so the event log sees the first pass whoever draws.
    virtual bool FirstPass() const = 0;
    // The volume table of the published discovery, for the device descriptions.
    virtual const std::vector<discovery::VolumeEntry>& Volumes() const = 0;
    // A firmware upgrade runs: refreshes, discovery and closing wait for it.
    virtual bool Upgrading() const = 0;
    // What the published discovery did with each drive: the disks' names among them.
    virtual const std::vector<discovery::DiskOutcome>& PublishedDisks() const = 0;
    // The drives' SMART data as last read, with their overall verdicts.
    virtual const model::SmartRecords& Smart() const = 0;
    // H and the presets of the enclosure at a list position, as discovery found them.
    virtual const model::ScheduleFacts& ScheduleFactsOf(std::size_t position) const = 0;
};

// The few changes windows make to the engine, on the owner thread.
class EngineCommands {
  public:
    virtual ~EngineCommands() = default;
    // The list position shown on the status page (the selected device).
    virtual void ShowDevice(std::size_t position) = 0;
    // The list position the commands address (the current device).
    virtual void AddressDevice(std::size_t position) = 0;
    // A watch check box: only watched enclosures are refreshed.
    virtual void SetWatched(std::size_t position, bool watched) = 0;
    // The device's failed refreshes are forgotten: it is unwatched again only after ten more.
    virtual void ResetFailureCount(std::size_t position) = 0;
    // A firmware upgrade begins: false when one runs already. Refreshes, discovery and closing
    // wait until it ends.
    virtual bool BeginUpgrade() = 0;
    virtual void EndUpgrade() = 0;
    // The buzzer box of the shown enclosure was ticked (mute) or cleared: the command waits
    // for the request worker, and the box stays disabled until a refresh has read the buzzer
    // back. Ignored during the first status pass.
    virtual void SetBuzzerMute(bool mute) = 0;
    // Writes `image` into the flash of the enclosure at list position `position`, its current
    // flash saved to `backup_file` first (see firmware::FirmwareUpgrade). The upgrading state
    // and the upgrade target are the engine's for as long as it runs; `view` shows the progress
    // panel and disables the device choice; `confirm` is asked before anything is read or
    // written. Runs on the owner thread, which it keeps processing its messages.
    virtual firmware::UpgradeReport UpgradeFirmware(const firmware::FirmwareImage& image,
                                                    std::size_t position,
                                                    const std::filesystem::path& backup_file,
                                                    firmware::UpgradeView& view,
                                                    firmware::UpgradeQuestion confirm) = 0;
};

}  // namespace raid::monitor
