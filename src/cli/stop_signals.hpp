#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace raid::cli {

// Catches SIGINT and SIGTERM for its lifetime, and puts the previous handlers back after. A
// signal sets the flag, which a long operation looks at between its steps, and makes
// Descriptor() readable, for a loop that sleeps until something happens. One at a time.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const std::atomic<bool>& requested() const;
    // Readable once a signal came, until Clear(); -1 when no pipe could be made (the flag still
    // works).
    int Descriptor() const { return read_end_; }
    // Forgets a signal that came, so the next one can be told apart.
    void Clear();
    // "SIGINT" or "SIGTERM", once one came.
    static std::string_view Name();

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    struct sigaction previous_[std::size(kSignals)]{};
    int read_end_ = -1;
    int write_end_ = -1;
};

}  // namespace raid::cli
