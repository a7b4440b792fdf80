#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "events/alert_channel.hpp"
#include "events/alert_queue.hpp"
#include "events/notifier.hpp"

namespace raid::events {

// What became of an alert that did not simply get through.
enum class AlertProblem : std::uint8_t {
    kDropped,  // not taken: the channel's queue was full, or the monitor stopped first
    kRetry,    // a try failed; the next one is due later
    kGivenUp,  // failed for good, or tried for too long
    kNote,     // delivered, with something to say (a recipient refused)
};

struct AlertReport {
    std::string channel;  // the channel's Describe()
    AlertProblem problem = AlertProblem::kNote;
    std::uint64_t sequence = 0;
    std::string summary;  // AlertSummary of the alert
    std::string cause;
    std::int64_t next_try_in_s = 0;  // kRetry: how long until the next try
};

// "mail: D1 HDD2 Hard Disks Fail (serial X): <cause>; next try in 5 min".
std::string ReportLine(const AlertReport& report);
// "retry", "given up", "dropped", "note".
std::string_view AlertProblemWord(AlertProblem problem);

// How a test alert went through one channel.
struct TestOutcome {
    std::string channel;
    bool sent = false;
    std::string problem;
};

// Hands every alert the event engine raises to every configured channel. Each channel has a
// bounded queue of its own and a worker thread that delivers from it, so the engine never waits
// for a channel; a channel that retries keeps what it has not delivered in a spool file of the
// state folder, which the next start sends on. Every alert that is dropped, fails or is given up
// is reported.
class AlertDispatcher final : public Notifier {
  public:
    // Describes an alert on the engine's thread, from the device list and records as they are.
    using Describer = std::function<void(Alert&)>;
    // Told of each problem; called from the channels' workers.
    using Reporter = std::function<void(const AlertReport&)>;
    // The time, in seconds since 1970.
    using Now = std::function<std::int64_t()>;

    struct Parts {
        Describer describe;
        Reporter report;
        std::filesystem::path state_folder;  // where the spools are kept; empty: nowhere
        Now now;
    };

    explicit AlertDispatcher(Parts parts);
    ~AlertDispatcher() override;  // Stop()
    AlertDispatcher(const AlertDispatcher&) = delete;
    AlertDispatcher& operator=(const AlertDispatcher&) = delete;

    // Before Start().
    void AddChannel(std::unique_ptr<AlertChannel> channel);
    bool empty() const { return lanes_.empty(); }
    std::vector<std::string> ChannelNames() const;

    // Takes in each channel's spool and starts the workers.
    void Start();
    // Asks every worker to stop, abandoning a delivery in progress, and waits for it; what was
    // not delivered stays in the spool of a channel that has one, and is reported otherwise.
    void Stop();

    void RaiseAlert(const AlertFacts& facts) override;

    // Sends the test alerts of every channel, one after another, on this thread; before Start().
    std::vector<TestOutcome> SendTestAlerts(const std::atomic<bool>& cancelled);

  private:
    struct Lane {
        std::unique_ptr<AlertChannel> channel;
        std::filesystem::path spool;  // empty: none
        std::mutex mutex;
        std::condition_variable wake;
        AlertQueue queue;
        std::optional<Delivery> in_hand;  // being delivered; kept in the spool too
        bool changed = false;             // the spool is to be written again
        std::atomic<bool> stop{false};
        std::thread worker;
    };

    void Work(Lane& lane);
    // After a try: what is left goes back, or is reported.
    void AfterTry(Lane& lane, Delivery delivery, const DeliveryOutcome& outcome);
    void WriteSpool(Lane& lane);
    void Report(const Lane& lane, AlertProblem problem, const Delivery& delivery, std::string cause,
                std::int64_t next_try_in_s = 0) const;

    Parts parts_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::uint64_t sequence_ = 0;
    bool started_ = false;
};

}  // namespace raid::events
