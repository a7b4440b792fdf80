#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/request_trace.hpp"
#include "device/storage_inventory.hpp"

namespace raid::device {

// An inventory whose every answer also goes into a request trace, so a replay of the trace
// knows the disks and volumes the run saw.
class TracedInventory final : public StorageInventory {
  public:
    TracedInventory(StorageInventory& inner, RequestTrace& trace) : inner_(inner), trace_(trace) {}

    void Refresh() override { inner_.Refresh(); }
    std::uint32_t LogicalDriveMask() override;
    std::uint8_t DriveType(char letter) override;
    VolumeQuery QueryVolume(char letter) override;
    std::string VolumeName(char letter) override;
    std::optional<PhysicalDiskInfo> PhysicalDisk(std::uint8_t number) override;

  private:
    StorageInventory& inner_;
    RequestTrace& trace_;
};

}  // namespace raid::device
