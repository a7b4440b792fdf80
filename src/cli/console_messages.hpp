#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/user_messages.hpp"

namespace raid::cli {

// The console's messages on the command line: each message and each new error-panel text is
// printed to stderr as one "raidctl: " line as it happens. The progress panels 0-3 are not
// printed. The last error text is kept for the command's closing report.
class ConsoleMessages final : public platform::UserMessages {
  public:
    // `before_line` runs before each printed line, e.g. to end a progress line on a terminal.
    explicit ConsoleMessages(std::function<void()> before_line = {})
        : before_line_(std::move(before_line)) {}

    void ShowMessage(std::string_view text, std::string_view caption,
                     platform::MessageIcon icon = platform::MessageIcon::kNone) override;
    void SetStatusPanel(int panel, std::string_view text) override;

    // The text of the last message or error-panel change; empty when there was none.
    const std::string& last_error() const { return last_error_; }

  private:
    void Print(std::string_view line);

    std::function<void()> before_line_;
    std::string last_error_;
};

}  // namespace raid::cli
