#pragma once

#include <memory>

#include "console/disk_system.hpp"
#include "device/request_trace.hpp"
#include "device/traced_inventory.hpp"
#include "platform/clock.hpp"

namespace raid::console {

// Another disk system's disks with what they tell written into a trace: the source at once,
// then every fact the inventory answers, every device change taken (at `clock`'s time, the
// transport's) and every open by path. The opens and requests of the disks themselves are
// traced by the transport that carries them. All three must outlive it.
class TracedDiskSystem final : public DiskSystem {
  public:
    TracedDiskSystem(DiskSystem& inner, device::RequestTrace& trace, const platform::Clock& clock);

    device::DiskBackend& backend() override { return inner_.backend(); }
    device::StorageInventory& inventory() override { return inventory_; }
    device::DeviceChangeSource& changes() override;
    device::OpenResult TryOpen(const std::string& path) override;
    device::DiskSelector first_drive() const override { return inner_.first_drive(); }
    std::string description() const override { return inner_.description(); }
    void EndRun() override { inner_.EndRun(); }
    std::optional<std::uint64_t> NextTraceStepMs() const override {
        return inner_.NextTraceStepMs();
    }

  private:
    // The inner source's notices, each one taken written into the trace.
    class TracedChanges final : public device::DeviceChangeSource {
      public:
        TracedChanges(device::DeviceChangeSource& inner, device::RequestTrace& trace,
                      const platform::Clock& clock)
            : inner_(inner), trace_(trace), clock_(clock) {}
        bool TakeChanges() override;
        int FileDescriptor() const override { return inner_.FileDescriptor(); }
        bool ForeseesChanges() const override { return inner_.ForeseesChanges(); }
        std::optional<std::uint64_t> MsToNextChange() override { return inner_.MsToNextChange(); }

      private:
        device::DeviceChangeSource& inner_;
        device::RequestTrace& trace_;
        const platform::Clock& clock_;
    };

    DiskSystem& inner_;
    device::RequestTrace& trace_;
    const platform::Clock& clock_;
    device::TracedInventory inventory_;
    std::unique_ptr<TracedChanges> changes_;  // made at the first call, as the inner source
};

}  // namespace raid::console
