#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "events/alert_channel.hpp"
#include "events/alert_dispatcher.hpp"

namespace raid::cli {

struct MonitorOptions;

// The channels the monitor's options configure besides mail: the program of --exec. False,
// with the error line printed, when one of them cannot work (a program that cannot be run).
bool AddOptionChannels(const MonitorOptions& options,
                       std::vector<std::unique_ptr<events::AlertChannel>>& channels);

// `monitor --json`: every alert as one object on stdout, with its facts and verdict, beside the
// day log's lines. Prints under `output`, the lock of stdout.
class JsonAlertChannel final : public events::AlertChannel {
  public:
    explicit JsonAlertChannel(std::mutex& output) : output_(output) {}
    std::string Describe() const override { return "json"; }
    events::DeliveryOutcome Deliver(events::Delivery& delivery,
                                    const std::atomic<bool>& stop) override;

  private:
    std::mutex& output_;
};

// One line on stderr for an alert that was dropped, failed or was given up, and with `json`
// also {"alert": ...} on stdout, under `output`.
void PrintAlertReport(const events::AlertReport& report, bool json, std::mutex& output);

// `raidctl monitor --test-alert`: the test alerts of every configured channel, mail included
// when it is set up, a line each on stdout. Returns kExitOk when every one was sent,
// kExitBadInput when no channel is configured and kExitAlertFailed when one failed.
// `cancelled` turning true ends the test.
int SendTestAlerts(const MonitorOptions& options, const std::atomic<bool>& cancelled);

}  // namespace raid::cli
