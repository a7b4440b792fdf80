#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/mail_connection.hpp"

namespace raid::platform {

// Runs `work` (a blocking call the system gives no way to bound, such as a name look-up) on a
// thread of its own and waits for it as every wait of a mail connection does: until `deadline`
// ("no answer"), until the endpoint's stop flag (abandoned), calling `while_waiting` every
// kMailWaitSlice. A call given up runs to its end on its own thread and then drops its result,
// so `Result` must free what it holds when destroyed.
template <typename Result>
std::shared_ptr<const Result> RunWaited(const MailEndpoint& endpoint,
                                        MailConnection::Deadline deadline,
                                        std::function<void(Result&)> work) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        Result result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        Result result_here;
        work(result_here);
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(result_here);
        shared->done = true;
        shared->finished.notify_all();
    }).detach();

    const bool sliced = WaitsInSlices(endpoint);
    std::unique_lock lock(shared->mutex);
    while (!shared->done) {
        if (StopAsked(endpoint)) {
            ThrowAbandoned(endpoint);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ThrowNoAnswer(endpoint);
        }
        const auto slice_end = sliced ? std::min(deadline, now + kMailWaitSlice) : deadline;
        if (shared->finished.wait_until(lock, slice_end, [&] { return shared->done; })) {
            break;
        }
        if (endpoint.while_waiting) {
            lock.unlock();
            endpoint.while_waiting();
            lock.lock();
        }
    }
    // The result lives as long as the shared state, which the caller now holds.
    return {shared, &shared->result};
}

}  // namespace raid::platform
