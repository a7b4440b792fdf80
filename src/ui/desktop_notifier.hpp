#pragma once

#include <functional>

#include "events/notifier.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "model/smart_records.hpp"
#include "pages/desktop_alerts.hpp"

namespace raid::ui {

// Turns the event engine's alerts into desktop notifications: each is described at once from
// the device list and records as they are, then handed to the sink on the window's thread.
class DesktopNotifier final : public events::Notifier {
  public:
    using Sink = std::function<void(const pages::DesktopAlert&)>;

    // The engine's list, records and SMART verdicts, once the engine exists; alerts before go
    // nowhere.
    void set_sources(const model::DeviceList* devices, const model::EnclosureRecords* records,
                     const model::SmartRecords* smart) {
        devices_ = devices;
        records_ = records;
        smart_ = smart;
    }
    void set_sink(Sink sink) { sink_ = std::move(sink); }

    void ComposeNotification(events::MailEventKind kind, std::size_t position, int drive) override;

  private:
    const model::DeviceList* devices_ = nullptr;
    const model::EnclosureRecords* records_ = nullptr;
    const model::SmartRecords* smart_ = nullptr;
    Sink sink_;
};

}  // namespace raid::ui
