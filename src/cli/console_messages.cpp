/*
 * Prints the console's messages and error-panel texts to stderr, each as one "raidctl: " line, and
 * keeps the most recent text.
 */
#include "cli/console_messages.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace raid::cli {

void ConsoleMessages::ShowMessage(std::string_view text, std::string_view caption,
                                  platform::MessageIcon /*icon*/) {
    last_error_ = text;
    Print(caption.empty() ? std::string(text) : fmt::format("{}: {}", caption, text));
}

void ConsoleMessages::SetStatusPanel(int panel, std::string_view text) {
    // Every panel other than the error panel is ignored and leaves last_error_ unchanged.
    if (panel != platform::kErrorPanel) {
        return;
    }
    last_error_ = text;
    Print(text);
}

void ConsoleMessages::Print(std::string_view line) {
    if (before_line_) {
        before_line_();
    }
    fmt::print(stderr, "raidctl: {}\n", line);
}

}  // namespace raid::cli
