/*
 * Schedules the tries of the deliveries waiting for one channel. A failure goes through Retry,
 * which counts it, stamps the first failure and asks NextTry for the next due time. TakeDue hands
 * out the first delivery in the deque that is due, and PutBack inserts by sequence so the deque
 * stays in raised order.
 */
#include "events/alert_queue.hpp"

#include <algorithm>
#include <utility>

namespace raid::events {

std::optional<std::int64_t> NextTry(const Delivery& delivery, std::int64_t now) {
    if (delivery.failures == 0) {
        // No failure yet: due at once.
        return now;
    }
    if (delivery.failures <= kRetryDelaysMinutes.size()) {
        // Failures 1, 2 and 3 wait 1, 5 and 15 minutes. Example: failures 2 at now 1000 gives 1000
        // + 300 = 1300.
        return now + kRetryDelaysMinutes[delivery.failures - 1] * kSecondsPerMinute;
    }
    const std::int64_t next = now + kLateRetryMinutes * kSecondsPerMinute;
    const std::int64_t first = delivery.first_failure != 0 ? delivery.first_failure : now;
    // From the fourth failure on, tries come hourly; a next try that would fall more than 1440
    // minutes after the first failure means giving up.
    if (next > first + kGiveUpAfterMinutes * kSecondsPerMinute) {
        return std::nullopt;
    }
    return next;
}

bool AlertQueue::Push(Delivery delivery) {
    // Only new alerts meet the limit, since Retry and PutBack insert past it.
    if (waiting_.size() >= limit_) {
        return false;
    }
    waiting_.push_back(std::move(delivery));
    return true;
}

std::optional<std::int64_t> AlertQueue::NextDue() const {
    if (waiting_.empty()) {
        return std::nullopt;
    }
    return std::min_element(waiting_.begin(), waiting_.end(),
                            [](const Delivery& a, const Delivery& b) { return a.due < b.due; })
        ->due;
}

std::optional<Delivery> AlertQueue::TakeDue(std::int64_t now) {
    // The first raised of those due: alerts go out in the order they happened.
    const auto due = std::find_if(waiting_.begin(), waiting_.end(),
                                  [now](const Delivery& delivery) { return delivery.due <= now; });
    if (due == waiting_.end()) {
        return std::nullopt;
    }
    Delivery taken = std::move(*due);
    waiting_.erase(due);
    return taken;
}

bool AlertQueue::Retry(Delivery delivery, std::int64_t now) {
    ++delivery.failures;
    if (delivery.first_failure == 0) {
        delivery.first_failure = now;
    }
    const std::optional<std::int64_t> next = NextTry(delivery, now);
    if (!next) {
        return false;
    }
    delivery.due = *next;
    PutBack(std::move(delivery));
    return true;
}

void AlertQueue::PutBack(Delivery delivery) {
    // It keeps its place even in a full queue: it was taken in already.
    const auto place = std::find_if(waiting_.begin(), waiting_.end(), [&](const Delivery& waiting) {
        // Inserting before the first higher sequence keeps the ascending order that TakeDue's
        // first-match search depends on.
        return waiting.alert.sequence > delivery.alert.sequence;
    });
    waiting_.insert(place, std::move(delivery));
}

}  // namespace raid::events
