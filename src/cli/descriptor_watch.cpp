#include "cli/descriptor_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace raid::cli {

namespace {

constexpr char kThreadName[] = "raid-watch";

}  // namespace

DescriptorWatch::DescriptorWatch(std::vector<Watched> watched) {
    for (Watched& one : watched) {
        if (one.fd >= 0) {
            watched_.push_back(std::move(one));
        }
    }
    int ends[2];
    if (watched_.empty() || pipe2(ends, O_CLOEXEC) != 0) {
        return;  // nothing to watch, or no way to end a watch: no thread
    }
    stop_read_ = ends[0];
    stop_write_ = ends[1];
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), kThreadName);
        Loop();
    });
}

DescriptorWatch::~DescriptorWatch() {
    if (thread_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(stop_write_, &byte, 1);
        thread_.join();
    }
    for (const int fd : {stop_read_, stop_write_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void DescriptorWatch::Loop() {
    std::vector<pollfd> polled;
    std::vector<Watched*> owners;
    while (true) {
        polled.assign(1, pollfd{stop_read_, POLLIN, 0});
        owners.clear();
        for (Watched& one : watched_) {
            if (one.fd >= 0) {
                polled.push_back(pollfd{one.fd, POLLIN, 0});
                owners.push_back(&one);
            }
        }
        if (poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nothing more can be watched
        }
        if (polled[0].revents != 0) {
            return;
        }
        for (std::size_t i = 0; i < owners.size(); ++i) {
            if (polled[i + 1].revents == 0) {
                continue;
            }
            // A descriptor that failed or was hung up stays readable: it is watched no longer,
            // as is one whose reader is gone.
            const bool broken = (polled[i + 1].revents & (POLLERR | POLLNVAL)) != 0;
            if (broken || !owners[i]->ready()) {
                owners[i]->fd = -1;
            }
        }
    }
}

}  // namespace raid::cli
