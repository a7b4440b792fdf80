/*
 * Shows one operation's progress at a time. Start sets the title, total and detail and resets what
 * was shown. Show turns a count into a percentage, and BreakLine ends a redrawn line before other
 * output. On a terminal the line is reprinted after a carriage return only when its text changes.
 */
#include "cli/progress_line.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace raid::cli {

namespace {

constexpr int kBarWidth = 30;
// Without a terminal a progress line is printed at every tenth.
constexpr std::uint32_t kPlainProgressSteps = 10;

}  // namespace

void ProgressLine::Start(std::string title, std::uint32_t total, Detail detail) {
    BreakLine();
    title_ = std::move(title);
    total_ = total;
    detail_ = std::move(detail);
    shown_line_.clear();
    shown_step_ = 0;
}

void ProgressLine::Show(std::uint32_t done) {
    if (total_ == 0) {
        return;
    }
    done = std::min(done, total_);
    // Computed in 64 bits so that done * 100 cannot overflow; 256 of 512 gives 50 and fills 15 of
    // the 30 bar cells.
    const auto percent = static_cast<std::uint32_t>(std::uint64_t{done} * 100 / total_);
    const std::string detail = detail_ ? "  " + detail_(done) : std::string();
    if (!terminal_) {
        const auto step =
            static_cast<std::uint32_t>(std::uint64_t{done} * kPlainProgressSteps / total_);
        // Prints only when a new tenth is reached, so 0% is never printed and 100% is printed
        // once.
        if (step > shown_step_) {
            shown_step_ = step;
            fmt::print("{}: {:3}%{}\n", title_, percent, detail);
            std::fflush(stdout);
        }
        return;
    }
    const auto filled = static_cast<int>(std::uint64_t{done} * kBarWidth / total_);
    std::string line = fmt::format("{}  [{:#<{}}{:<{}}] {:3}%{}", title_, "", filled, "",
                                   kBarWidth - filled, percent, detail);
    if (line_open_ && line == shown_line_) {
        return;
    }
    fmt::print("\r{}", line);
    std::fflush(stdout);
    shown_line_ = std::move(line);
    line_open_ = true;
}

void ProgressLine::BreakLine() {
    if (line_open_) {
        fmt::print("\n");
        std::fflush(stdout);
        line_open_ = false;
    }
}

}  // namespace raid::cli
