#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/request_flags.hpp"

namespace raid::pages {

// What the event log viewer reads from the rest of the console.
struct LogViewerSources {
    // Today's log lines as the event engine keeps them.
    std::function<const std::vector<std::string>&()> log_lines;
    // The status cycle is armed: the console is monitoring, not paused.
    std::function<bool()> monitoring_running;
    // A status refresh runs and may be adding lines to the log.
    std::function<bool()> refresh_in_progress;
};

// Monitoring runs while the status cycle is armed in the request byte.
inline bool MonitoringRunning(std::uint8_t request_flags) {
    return (request_flags & model::kRequestCycleArmed) != 0;
}

// The viewer window's caption and whether its text is drawn in the grey of paused monitoring.
struct ViewerTitle {
    std::string caption;
    bool grey = false;
    friend bool operator==(const ViewerTitle&, const ViewerTitle&) = default;
};

// What the text box does after a step of the viewer.
struct MemoUpdate {
    enum class Kind {
        kNone,     // leave the box untouched, its scroll position included
        kAppend,   // add `lines` at the end
        kReplace,  // the box holds `lines` and nothing else
    };
    Kind kind = Kind::kNone;
    std::vector<std::string> lines;
    // After a replacement: show the last lines (a live log) rather than the first (a file).
    bool show_end = false;
};

// The event log viewer's logic: it follows today's log as it grows ("Real Time Log") or shows a
// saved log file ("View Log File"). The window runs its once-a-second timer, the file dialog and
// the text box as the viewer says; the viewer never touches files or the log itself.
//
// Two modes. Live: the timer runs, every tick appends the lines added since the last one, and
// the title tells whether monitoring runs or is paused. File: the timer is stopped and the title
// names the file. Pressing "View Log File" stops the timer first, so a cancelled or failed file
// choice leaves a frozen view until "Real Time Log" is pressed.
class LogViewer {
  public:
    static constexpr std::string_view kLiveCaption = "Event log - Real Time";
    static constexpr std::string_view kPausedCaption = "Event log - Real Time( Paused )";
    static constexpr std::string_view kFileCaptionPrefix = "Event log - ";
    static constexpr int kTimerIntervalMs = 1000;

    // Takes the count of today's lines as the number of lines to show.
    explicit LogViewer(LogViewerSources sources);

    // The window is shown: the live title and the lines counted at creation; the timer starts.
    MemoUpdate Show();
    // A tick of the timer: the live title, then the lines added since the last step. Skipped
    // while a status refresh runs. A log shorter than what is shown (a new day's log) is shown
    // anew from its first line.
    MemoUpdate Timer1Tick();
    // "Real Time Log": back to live mode with all of today's lines; the timer starts.
    MemoUpdate Button1Click();
    // "View Log File": stops the timer; the window then runs the file dialog and reports its
    // outcome with one of the three calls below.
    void Button2Click();
    // The chosen file was read: file mode, showing `lines`.
    MemoUpdate FileChosen(const std::filesystem::path& path, std::vector<std::string> lines);
    // The dialog was cancelled: contents and title stay, the timer stays stopped.
    void FileDialogCancelled();
    // The chosen file could not be read (`error` names it and the cause): nothing changes and
    // the timer stays stopped. Returns the text of the message the window shows.
    std::string FileUnreadable(std::string_view error);
    // The window closes: the timer stops.
    void Close() { timer_running_ = false; }

    bool timer_running() const { return timer_running_; }
    bool live() const { return live_; }
    const ViewerTitle& title() const { return title_; }
    // How many of today's lines the text box shows.
    std::size_t ShownCount() const { return shown_count_; }

  private:
    void SetLiveTitle();
    MemoUpdate ReplaceWithAll();

    LogViewerSources sources_;
    std::size_t shown_count_ = 0;
    bool timer_running_ = false;
    bool live_ = true;
    ViewerTitle title_;
};

}  // namespace raid::pages
