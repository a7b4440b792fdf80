#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/notification_channel.hpp"
#include "model/smart_records.hpp"

namespace raid::cli {

struct MonitorOptions;

// The channels the monitor's options configure, as one notifier: each notification goes to every
// channel.
class NotificationChannels final : public events::Notifier {
  public:
    // Sets up the channels of `options`. False, with the error line printed, when one of them
    // cannot work (a program that cannot be run).
    bool Configure(const MonitorOptions& options);

    void ComposeNotification(events::MailEventKind kind, std::size_t position, int drive) override;
    // The drives' SMART verdicts the SMART notifications name, once the engine exists.
    void set_smart(const model::SmartRecords* smart) { smart_ = smart; }
    // Ends every channel's work still going.
    void Stop();

    const std::vector<std::unique_ptr<NotificationChannel>>& list() const { return channels_; }

  private:
    std::vector<std::unique_ptr<NotificationChannel>> channels_;
    const model::SmartRecords* smart_ = nullptr;
};

// `raidctl monitor --test-alert`: one test notification through every channel, a line each on
// stdout. Returns kExitOk when every channel sent it, kExitBadInput when none is configured and
// kExitAlertFailed when a channel failed. `cancelled` turning true ends the test.
int SendTestAlerts(const NotificationChannels& channels, const std::function<bool()>& cancelled);

}  // namespace raid::cli
