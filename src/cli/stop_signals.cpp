#include "cli/stop_signals.hpp"

namespace raid::cli {

namespace {

// Set by the handler: a signal handler can reach nothing but such flags.
std::atomic<bool> g_stop_requested{false};
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    g_stop_signal.store(signal);
    g_stop_requested.store(true);
}

}  // namespace

StopSignals::StopSignals() {
    Clear();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &previous_[i]);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &previous_[i], nullptr);
    }
}

const std::atomic<bool>& StopSignals::requested() const {
    return g_stop_requested;
}

void StopSignals::Clear() {
    g_stop_requested.store(false);
    g_stop_signal.store(0);
}

std::string_view StopSignals::Name() {
    return g_stop_signal.load() == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace raid::cli
