/*
 * Records each message box, question and status panel call into public vectors, in call order, so
 * a test can compare what the user would have seen.
 */
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/user_messages.hpp"

namespace raid::testing {

// Keeps every message box and every status panel text, in order.
class RecordingMessages final : public platform::UserMessages {
  public:
    struct Shown {
        std::string text;
        std::string caption;
        // Defaulted equality lets a test compare whole lists of shown messages at once.
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    void ShowMessage(std::string_view text, std::string_view caption,
                     platform::MessageIcon /*icon*/) override {
        shown.push_back({std::string(text), std::string(caption)});
    }
    // Kept with the messages; answered with `answer`.
    bool AskOkCancel(std::string_view text, std::string_view caption,
                     platform::MessageIcon /*icon*/) override {
        // Questions go into asked, apart from shown, so a test can tell them from plain messages.
        asked.push_back({std::string(text), std::string(caption)});
        return answer;
    }
    void SetStatusPanel(int panel, std::string_view text) override {
        panels.emplace_back(panel, std::string(text));
    }
    void SetStatusPanelDetail(int panel, std::string_view detail) override {
        details.emplace_back(panel, std::string(detail));
    }

    // Every text one panel was given, in order.
    std::vector<std::string> Panel(int panel) const {
        // Filters panels, which holds the texts of every panel interleaved, down to one panel.
        std::vector<std::string> texts;
        for (const auto& [number, text] : panels) {
            if (number == panel) {
                texts.push_back(text);
            }
        }
        return texts;
    }

    std::vector<Shown> shown;
    std::vector<Shown> asked;
    // False by default, so every question is answered Cancel unless a test sets it.
    bool answer = false;
    std::vector<std::pair<int, std::string>> panels;
    std::vector<std::pair<int, std::string>> details;
};

}  // namespace raid::testing
