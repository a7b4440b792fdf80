/*
 * Turns SIGINT and SIGTERM into a flag and a readable pipe for as long as a StopSignals object
 * lives. The handler stores the signal in namespace-level atomics and writes one byte to the
 * pipe's write end, whose descriptor it reads from g_wake_fd. A caller either polls requested()
 * between steps or waits on Descriptor(). Clear() resets both the flag and the pipe. The
 * destructor puts back the previous handlers, then unpublishes and closes the pipe.
 */
#include "cli/stop_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace raid::cli {

namespace {

// Set by the handler: a signal handler can reach nothing but such flags, and write().
std::atomic<bool> g_stop_requested{false};
std::atomic<int> g_stop_signal{0};
std::atomic<int> g_wake_fd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    // write() in the handler may change errno, so errno is restored for the code the signal
    // interrupted.
    const int saved_errno = errno;
    g_stop_signal.store(signal);
    g_stop_requested.store(true);
    if (const int fd = g_wake_fd.load(); fd >= 0) {
        const char byte = 1;
        // A full pipe already says that a signal came.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals() {
    int ends[2];
    // Non-blocking so the handler's write never blocks on a full pipe and Clear's read loop stops
    // once the pipe is empty.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_end_ = ends[0];
        write_end_ = ends[1];
        g_wake_fd.store(write_end_);
    }
    // Drops a signal noted earlier before the handlers go in.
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
    // Handlers are restored before the descriptor is unpublished and the pipe closed.
    g_wake_fd.store(-1);
    for (const int fd : {read_end_, write_end_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

const std::atomic<bool>& StopSignals::requested() const {
    return g_stop_requested;
}

void StopSignals::Clear() {
    g_stop_requested.store(false);
    g_stop_signal.store(0);
    if (read_end_ >= 0) {
        char drained[16];
        // Reads until the pipe is empty, when the non-blocking read returns -1.
        while (read(read_end_, drained, sizeof drained) > 0) {
        }
    }
}

std::string_view StopSignals::Name() {
    // Any other value gives "SIGTERM", including 0 when no signal came.
    return g_stop_signal.load() == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace raid::cli
