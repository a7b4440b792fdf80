#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace raid::cli {

// Catches SIGINT and SIGTERM for its lifetime, and puts the previous handlers back after. A
// signal only sets the flag; the long operation looks at it between its steps. One at a time.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const std::atomic<bool>& requested() const;
    // Forgets a signal that came, so the next one can be told apart.
    void Clear();
    // "SIGINT" or "SIGTERM", once one came.
    static std::string_view Name();

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    struct sigaction previous_[std::size(kSignals)]{};
};

}  // namespace raid::cli
