#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace raid::cli {

// A long operation's progress on stdout: on a terminal one line redrawn in place
// ("Reading flash  [#####     ]  50%  256 KiB / 512 KiB"), else a plain line at every tenth
// ("Reading flash:  50%  256 KiB / 512 KiB").
class ProgressLine {
  public:
    // What follows the percentage for `done` units; empty: nothing.
    using Detail = std::function<std::string(std::uint32_t done)>;

    explicit ProgressLine(bool terminal) : terminal_(terminal) {}

    // A new operation of `total` units; a line being redrawn is ended first.
    void Start(std::string title, std::uint32_t total, Detail detail = {});
    void Show(std::uint32_t done);
    // Ends a line being redrawn, so that other output starts on a line of its own.
    void BreakLine();

  private:
    bool terminal_;
    std::string title_;
    std::uint32_t total_ = 0;
    Detail detail_;
    bool line_open_ = false;
    std::string shown_line_;
    std::uint32_t shown_step_ = 0;
};

}  // namespace raid::cli
