#pragma once

#include <string_view>

namespace raid::platform {

enum class MessageIcon { kNone, kInformation, kWarning, kError };

// The status bar panel that holds the last operation error.
inline constexpr int kErrorPanel = 4;

// Modal messages to the user ("Message", "Error", "Warning:" ... captions) and the status bar
// panels that long operations write their progress and last error into. The desktop console
// shows them; the command line prints them; tests record them.
class UserMessages {
  public:
    virtual ~UserMessages() = default;
    virtual void ShowMessage(std::string_view text, std::string_view caption,
                             MessageIcon icon = MessageIcon::kNone) = 0;
    // A question with OK and Cancel, Cancel the default button: true only for OK. Where nobody
    // can answer, the answer is Cancel.
    virtual bool AskOkCancel(std::string_view text, std::string_view caption,
                             MessageIcon icon = MessageIcon::kWarning) {
        (void)text;
        (void)caption;
        (void)icon;
        return false;
    }
    // Panels 0-4 of the main window's status bar; panel 4 holds the last operation error.
    virtual void SetStatusPanel(int panel, std::string_view text) = 0;
    // What lies behind a panel's text, when there is more to say than the text holds: the
    // cause of the failure it names. The console shows it as the panel's tool tip; a new text
    // for the panel clears it.
    virtual void SetStatusPanelDetail(int panel, std::string_view detail) {
        (void)panel;
        (void)detail;
    }
};

}  // namespace raid::platform
