/*
 * Sends each raised alert to every channel through a lane of its own. A lane has a queue, a mutex
 * and condition variable, a worker thread and optionally a spool file. Start reloads the spools
 * and launches the workers. RaiseAlert numbers the alert, lets the describe hook fill it in, and
 * pushes a copy into each lane. Each worker delivers due entries, passes the outcome to AfterTry
 * and rewrites its spool when the lane changed. Stop wakes and joins the workers, then spools or
 * reports what is left.
 */
#include "events/alert_dispatcher.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "events/alert_spool.hpp"

namespace raid::events {

namespace {

constexpr std::int64_t kSecondsPerMinuteShown = 60;

// Below a minute the seconds are shown as they are. From 60 up the value is rounded to the nearest
// minute: 89 s gives "1 min", 90 s gives "2 min".
std::string TryInText(std::int64_t seconds) {
    if (seconds >= kSecondsPerMinuteShown) {
        return fmt::format("{} min",
                           (seconds + kSecondsPerMinuteShown / 2) / kSecondsPerMinuteShown);
    }
    return fmt::format("{} s", seconds);
}

}  // namespace

std::string_view AlertProblemWord(AlertProblem problem) {
    constexpr std::string_view kWords[] = {"dropped", "retry", "given up", "note"};
    // Indexed by the enum's value, so the words must stay in the order of AlertProblem's values.
    return kWords[static_cast<std::size_t>(problem)];
}

std::string ReportLine(const AlertReport& report) {
    std::string line = fmt::format("{}: {}: {}", report.channel, report.summary, report.cause);
    // Only retries and give-ups add a tail; for dropped alerts and notes the cause says it all.
    switch (report.problem) {
        case AlertProblem::kRetry:
            line += fmt::format("; next try in {}", TryInText(report.next_try_in_s));
            break;
        case AlertProblem::kGivenUp:
            line += "; given up";
            break;
        case AlertProblem::kDropped:
        case AlertProblem::kNote:
            break;
    }
    return line;
}

AlertDispatcher::AlertDispatcher(Parts parts) : parts_(std::move(parts)) {}

AlertDispatcher::~AlertDispatcher() {
    Stop();
}

void AlertDispatcher::AddChannel(std::unique_ptr<AlertChannel> channel) {
    auto lane = std::make_unique<Lane>();
    // A lane gets a spool only when both a state folder and a spool name exist. Otherwise its
    // waiting alerts live in memory only.
    if (!parts_.state_folder.empty() && !channel->SpoolName().empty()) {
        lane->spool = parts_.state_folder / channel->SpoolName();
    }
    lane->channel = std::move(channel);
    lanes_.push_back(std::move(lane));
}

std::vector<std::string> AlertDispatcher::ChannelNames() const {
    std::vector<std::string> names;
    for (const auto& lane : lanes_) {
        names.push_back(lane->channel->Describe());
    }
    return names;
}

void AlertDispatcher::Start() {
    if (started_) {
        return;
    }
    started_ = true;
    for (const auto& lane : lanes_) {
        if (!lane->spool.empty()) {
            std::vector<std::string> problems;
            for (Delivery& delivery : LoadSpool(lane->spool, problems)) {
                // Raising the counter to the highest spooled sequence keeps alerts numbered after
                // a restart above those still waiting.
                sequence_ = std::max(sequence_, delivery.alert.sequence);
                lane->queue.Push(std::move(delivery));
            }
            for (std::string& problem : problems) {
                // Load problems are reported with an empty delivery, whose sequence 0 makes Report
                // summarise them as "alerts".
                Report(*lane, AlertProblem::kDropped, Delivery{}, std::move(problem));
            }
        }
        // The worker keeps a reference to the Lane, which lives behind a unique_ptr and so stays
        // put while lanes_ grows.
        Lane& started = *lane;
        lane->worker = std::thread([this, &started] { Work(started); });
    }
}

void AlertDispatcher::Stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    for (const auto& lane : lanes_) {
        {
            const std::lock_guard lock(lane->mutex);
            // The stop flag is set under the mutex, so a worker between its check and its wait
            // cannot miss the notification.
            lane->stop = true;
        }
        lane->wake.notify_all();
    }
    // Workers are joined only after every lane was told to stop, so the lanes wind down together
    // rather than one after another.
    for (const auto& lane : lanes_) {
        if (lane->worker.joinable()) {
            lane->worker.join();
        }
        if (!lane->spool.empty()) {
            // The spool takes whatever is left, including entries put back by AfterTry, and Start
            // queues them again.
            WriteSpool(*lane);
            continue;
        }
        // Nowhere to keep them: they are lost, and the user hears which.
        while (std::optional<Delivery> left = lane->queue.TakeDue(INT64_MAX)) {
            Report(*lane, AlertProblem::kDropped, *left,
                   "the monitor stopped before it was delivered");
        }
    }
}

void AlertDispatcher::RaiseAlert(const AlertFacts& facts) {
    Alert alert;
    alert.facts = facts;
    // Sequences start at 1; Report treats 0 as a report not tied to one alert.
    alert.sequence = ++sequence_;
    alert.raised_at = parts_.now();
    if (parts_.describe) {
        parts_.describe(alert);
    }
    for (const auto& lane : lanes_) {
        Delivery delivery{alert};
        bool taken = false;
        {
            const std::lock_guard lock(lane->mutex);
            // Push fails when the queue is full. changed is set only for a taken alert, so the
            // worker rewrites the spool just for real additions.
            taken = lane->queue.Push(delivery);
            lane->changed = lane->changed || taken;
        }
        if (taken) {
            lane->wake.notify_one();
        } else {
            Report(*lane, AlertProblem::kDropped, delivery,
                   fmt::format("{} alerts wait already; this one is not passed on (see the day "
                               "log)",
                               AlertQueue::kLimit));
        }
    }
}

void AlertDispatcher::Work(Lane& lane) {
    // The lock is held except while spooling, delivering or handling an outcome, so RaiseAlert and
    // Stop can reach the lane during a slow delivery.
    std::unique_lock lock(lane.mutex);
    while (!lane.stop) {
        // Pending changes are spooled before any delivery, so a new alert is on disk before its
        // first try.
        if (lane.changed) {
            lock.unlock();
            WriteSpool(lane);
            lock.lock();
            continue;
        }
        const std::int64_t now = parts_.now();
        if (std::optional<Delivery> due = lane.queue.TakeDue(now)) {
            // in_hand keeps the entry under way visible to WriteSpool, which puts it first, so a
            // spool written during the try still holds it.
            lane.in_hand = *due;
            lock.unlock();
            const DeliveryOutcome outcome = lane.channel->Deliver(*due, lane.stop);
            lock.lock();
            lane.in_hand.reset();
            lock.unlock();
            AfterTry(lane, std::move(*due), outcome);
            lock.lock();
            // The entry left the queue, or came back with a new due time, so the spool is
            // rewritten.
            lane.changed = true;
            continue;
        }
        const std::optional<std::int64_t> next = lane.queue.NextDue();
        const auto woken = [&lane] { return lane.stop || lane.changed; };
        if (next) {
            // Sleeps until the earliest due time, or until a stop or a change; with an empty queue
            // it waits without a limit.
            lane.wake.wait_for(lock, std::chrono::seconds(*next - now), woken);
        } else {
            lane.wake.wait(lock, woken);
        }
    }
}

void AlertDispatcher::AfterTry(Lane& lane, Delivery delivery, const DeliveryOutcome& outcome) {
    for (const std::string& note : outcome.notes) {
        Report(lane, AlertProblem::kNote, delivery, note);
    }
    if (outcome.result == DeliveryResult::kDelivered) {
        return;
    }
    const std::int64_t now = parts_.now();
    if (outcome.result == DeliveryResult::kRetry && lane.stop) {
        // Abandoned as the monitor stops: not a failure of its own; the next start tries again.
        if (lane.spool.empty()) {
            Report(lane, AlertProblem::kDropped, delivery,
                   "the monitor stopped before it was delivered");
            return;
        }
        const std::lock_guard lock(lane.mutex);
        lane.queue.PutBack(std::move(delivery));  // into the spool, in order
        return;
    }
    // Only channels that retry keep a kRetry. For the others it falls through and is given up like
    // kGivenUp.
    if (outcome.result == DeliveryResult::kRetry && lane.channel->Retries()) {
        bool kept = false;
        std::int64_t due = 0;
        {
            const std::lock_guard lock(lane.mutex);
            // Retry returns false once the alert is given up. The loop finds the entry's new due
            // time by its sequence, so the report can say when the next try comes.
            kept = lane.queue.Retry(delivery, now);
            for (const Delivery& waiting : lane.queue.waiting()) {
                if (waiting.alert.sequence == delivery.alert.sequence) {
                    due = waiting.due;
                }
            }
        }
        if (kept) {
            Report(lane, AlertProblem::kRetry, delivery, outcome.problem, due - now);
        } else {
            Report(lane, AlertProblem::kGivenUp, delivery,
                   fmt::format("{} (tried for {} h)", outcome.problem, kGiveUpAfterMinutes / 60));
        }
        return;
    }
    Report(lane, AlertProblem::kGivenUp, delivery, outcome.problem);
}

void AlertDispatcher::WriteSpool(Lane& lane) {
    // Copies under the lock and saves outside it, so a slow disk does not block RaiseAlert.
    // changed is cleared first, so a change during the save causes one more write.
    std::vector<Delivery> copy;
    {
        const std::lock_guard lock(lane.mutex);
        lane.changed = false;
        if (lane.spool.empty()) {
            return;
        }
        if (lane.in_hand) {
            copy.push_back(*lane.in_hand);
        }
        copy.insert(copy.end(), lane.queue.waiting().begin(), lane.queue.waiting().end());
    }
    std::vector<const Delivery*> deliveries;
    for (const Delivery& delivery : copy) {
        deliveries.push_back(&delivery);
    }
    std::string error;
    // A failed save leaves the alerts in memory and is reported as a note, not as a lost alert.
    if (!SaveSpool(lane.spool, deliveries, error)) {
        Report(lane, AlertProblem::kNote, Delivery{},
               fmt::format("cannot keep the alerts waiting in {}: {}; they are kept in memory "
                           "only",
                           lane.spool.string(), error));
    }
}

void AlertDispatcher::Report(const Lane& lane, AlertProblem problem, const Delivery& delivery,
                             std::string cause, std::int64_t next_try_in_s) const {
    if (!parts_.report) {
        return;
    }
    AlertReport report;
    report.channel = lane.channel->Describe();
    report.problem = problem;
    report.sequence = delivery.alert.sequence;
    report.summary =
        delivery.alert.sequence != 0 ? AlertSummary(delivery.alert.facts) : std::string("alerts");
    report.cause = std::move(cause);
    report.next_try_in_s = next_try_in_s;
    parts_.report(report);
}

// Tests bypass queues, spools and workers: each test alert is delivered on the caller's thread,
// and each gives one outcome.
std::vector<TestOutcome> AlertDispatcher::SendTestAlerts(const std::atomic<bool>& cancelled) {
    Alert test;
    test.facts.cause = AlertCause::kTest;
    test.raised_at = parts_.now();
    std::vector<TestOutcome> outcomes;
    for (const auto& lane : lanes_) {
        const std::vector<Alert> alerts = lane->channel->TestAlerts(test);
        // A failure that may pass (no connection, no answer) fails the channel's other tests
        // alike: they are not tried, so a silent server costs one wait, not one per test.
        std::optional<std::string> unreachable;
        for (const Alert& alert : alerts) {
            // On cancel the channel gets one "stopped" outcome and its remaining tests are
            // skipped.
            if (cancelled) {
                outcomes.push_back({lane->channel->Describe(), false, "the test was stopped"});
                break;
            }
            // A channel that sends one test per kind says which.
            const std::string channel = alerts.size() > 1
                                            ? fmt::format("{} ({})", lane->channel->Describe(),
                                                          AlertKindName(alert.facts.kind))
                                            : lane->channel->Describe();
            if (unreachable) {
                outcomes.push_back({channel, false, *unreachable});
                continue;
            }
            Delivery delivery{alert};
            const DeliveryOutcome outcome = lane->channel->Deliver(delivery, cancelled);
            // Only kRetry marks the channel unreachable. A kGivenUp for one test leaves the
            // channel's other tests to be tried.
            if (outcome.result == DeliveryResult::kRetry) {
                unreachable = outcome.problem;
            }
            TestOutcome result{channel, outcome.result == DeliveryResult::kDelivered,
                               outcome.problem};
            for (const std::string& note : outcome.notes) {
                // Notes are joined onto the problem with "; ", so a delivered test can still show
                // what went wrong on the way.
                result.problem += (result.problem.empty() ? "" : "; ") + note;
            }
            outcomes.push_back(std::move(result));
        }
    }
    return outcomes;
}

}  // namespace raid::events
