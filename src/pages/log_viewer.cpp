/*
 * Turns the live event log and a chosen log file into updates for the viewer's text box and title.
 * The viewer never reads the log itself: each step reads `sources_`, compares the length of
 * today's log with `shown_count_`, and returns a MemoUpdate that the window applies.
 * `timer_running_` gates the ticks and `live_` records the mode. Show or "Real Time Log" restarts
 * the timer. "View Log File", the three file-dialog outcomes and Close stop it.
 */
#include "pages/log_viewer.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace raid::pages {

LogViewer::LogViewer(LogViewerSources sources)
    : sources_(std::move(sources)), shown_count_(sources_.log_lines().size()) {
    SetLiveTitle();
}

MemoUpdate LogViewer::Show() {
    live_ = true;
    SetLiveTitle();
    const std::vector<std::string>& lines = sources_.log_lines();
    // The log may have been restarted since the count was taken.
    shown_count_ = std::min(shown_count_, lines.size());
    MemoUpdate update{MemoUpdate::Kind::kReplace,
                      {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(shown_count_)},
                      true};
    timer_running_ = true;
    return update;
}

MemoUpdate LogViewer::Timer1Tick() {
    if (!timer_running_) {
        // Nothing is returned and nothing changes, so a late tick after Button2Click, a file
        // choice or Close leaves the box alone.
        return {};  // a tick that was under way when the timer stopped
    }
    // The title follows the pause state on every tick, even when a running refresh skips the
    // lines.
    SetLiveTitle();
    if (sources_.refresh_in_progress()) {
        return {};
    }
    const std::vector<std::string>& lines = sources_.log_lines();
    const std::size_t count = lines.size();
    if (count == shown_count_) {
        return {};
    }
    if (count < shown_count_) {
        // The log is shorter than what is shown, for example 5 lines against 120 shown. The box is
        // refilled from the first line instead of appending.
        return ReplaceWithAll();
    }
    MemoUpdate update{MemoUpdate::Kind::kAppend,
                      {lines.begin() + static_cast<std::ptrdiff_t>(shown_count_), lines.end()},
                      false};
    shown_count_ = count;
    return update;
}

MemoUpdate LogViewer::Button1Click() {
    live_ = true;
    SetLiveTitle();
    timer_running_ = true;
    return ReplaceWithAll();
}

void LogViewer::Button2Click() {
    timer_running_ = false;
}

MemoUpdate LogViewer::FileChosen(const std::filesystem::path& path,
                                 std::vector<std::string> lines) {
    timer_running_ = false;
    live_ = false;
    const std::u8string name = path.filename().u8string();
    // The file name's UTF-8 bytes are copied as they are into the caption. A file title is never
    // grey.
    title_ = {std::string(kFileCaptionPrefix) + std::string(name.begin(), name.end()), false};
    return {MemoUpdate::Kind::kReplace, std::move(lines), false};
}

void LogViewer::FileDialogCancelled() {
    timer_running_ = false;
}

std::string LogViewer::FileUnreadable(std::string_view error) {
    timer_running_ = false;
    std::string text(error);
    if (!text.empty()) {
        // For example, "cannot open log.txt" becomes "Cannot open log.txt.". An empty error yields
        // ".".
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    }
    if (!text.ends_with('.')) {
        text += '.';
    }
    return text;
}

void LogViewer::SetLiveTitle() {
    const bool running = sources_.monitoring_running();
    // Grey marks paused monitoring, so the paused caption is always the grey one.
    title_ = {std::string(running ? kLiveCaption : kPausedCaption), !running};
}

MemoUpdate LogViewer::ReplaceWithAll() {
    const std::vector<std::string>& lines = sources_.log_lines();
    shown_count_ = lines.size();
    return {MemoUpdate::Kind::kReplace, lines, true};
}

}  // namespace raid::pages
