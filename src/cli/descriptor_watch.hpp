#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace raid::cli {

// Waits, on a thread of its own and without a timeout, for descriptors to become readable, and
// calls what each was given for: a monitor sleeps until a signal or a device change comes,
// instead of looking for them on a timer. A call that returns false ends the watch on its
// descriptor (its reader is gone); the call must take what made the descriptor readable.
class DescriptorWatch {
  public:
    struct Watched {
        int fd = -1;
        std::function<bool()> ready;
    };

    // Descriptors below 0 are left out.
    explicit DescriptorWatch(std::vector<Watched> watched);
    // Ends the watch and waits for its thread; a call that runs ends first.
    ~DescriptorWatch();
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

  private:
    void Loop();

    std::vector<Watched> watched_;
    int stop_read_ = -1;
    int stop_write_ = -1;
    std::thread thread_;
};

}  // namespace raid::cli
