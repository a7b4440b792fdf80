#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "events/alert_channel.hpp"

namespace raid::events {

// When an alert that failed is tried again: after the first three failures these many minutes
// later, then every kLateRetryMinutes, until kGiveUpAfterMinutes have passed since the first.
inline constexpr std::array<std::int64_t, 3> kRetryDelaysMinutes = {1, 5, 15};
inline constexpr std::int64_t kLateRetryMinutes = 60;
inline constexpr std::int64_t kGiveUpAfterMinutes = 24 * 60;
inline constexpr std::int64_t kSecondsPerMinute = 60;

// The time of the next try of a delivery that has just failed at `now` (its `failures` already
// counted), or nullopt when it is to be given up.
std::optional<std::int64_t> NextTry(const Delivery& delivery, std::int64_t now);

// The alerts waiting for one channel, in the order raised, each with the time of its next try.
// Bounded: an alert that finds the queue full is refused.
class AlertQueue {
  public:
    static constexpr std::size_t kLimit = 64;

    explicit AlertQueue(std::size_t limit = kLimit) : limit_(limit) {}

    // False when the queue is full: the alert is not taken.
    bool Push(Delivery delivery);
    // The earliest time a waiting alert is due; nullopt when none waits.
    std::optional<std::int64_t> NextDue() const;
    // The first alert due at `now`, taken off the queue.
    std::optional<Delivery> TakeDue(std::int64_t now);
    // A delivery that failed at `now` goes back for its next try; false when it is given up.
    bool Retry(Delivery delivery, std::int64_t now);
    // A delivery that was not tried to its end goes back as it was, in its place.
    void PutBack(Delivery delivery);

    std::size_t size() const { return waiting_.size(); }
    bool empty() const { return waiting_.empty(); }
    const std::deque<Delivery>& waiting() const { return waiting_; }

  private:
    std::size_t limit_;
    std::deque<Delivery> waiting_;
};

}  // namespace raid::events
