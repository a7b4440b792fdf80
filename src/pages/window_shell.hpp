#pragma once

#include <string_view>

#include "pages/menu_layout.hpp"

namespace raid::pages {

// The main window's rules for closing and for the session's end: both wait while a firmware
// upgrade runs, and the user is told why.
inline constexpr std::string_view kUpgradingText = "Firmware is upgrading, please wait a moment.";
inline constexpr std::string_view kUpgradingCaption = "Message";
inline constexpr std::string_view kSystemInformationCaption = "System Information";

struct CloseAnswer {
    bool allowed;
    std::string_view message;  // empty when allowed
};

inline constexpr CloseAnswer AnswerClose(bool upgrading) {
    return upgrading ? CloseAnswer{false, kUpgradingText} : CloseAnswer{true, {}};
}

// The progress bar the flash progress timer moves: the schedule page has its own.
enum class ProgressBar { kUpgradePage, kSchedulePage };
inline constexpr ProgressBar FlashProgressBar(Page page) {
    return page == Page::kSchedule ? ProgressBar::kSchedulePage : ProgressBar::kUpgradePage;
}

// The flash progress timer's period.
inline constexpr int kFlashProgressTimerMs = 1000;

}  // namespace raid::pages
