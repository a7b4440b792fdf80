#pragma once

#include <QObject>
#include <functional>

#include "platform/user_messages.hpp"
#include "ui/qt_engine_host.hpp"

class QWidget;

namespace raid::ui {

// Messages to the user as message boxes over the main window, and the status bar's panels.
// A worker's message is shown on the window thread while the worker waits, as the console's
// other calls to the window are.
class QtUserMessages final : public platform::UserMessages {
  public:
    using PanelSink = std::function<void(int panel, const QString& text)>;

    explicit QtUserMessages(QtEngineHost& host) : host_(host) {}
    // The window the boxes stand over, and where the panel texts go.
    void set_parent(QWidget* parent) { parent_ = parent; }
    void set_panel_sink(PanelSink sink) { panel_sink_ = std::move(sink); }
    void set_panel_detail_sink(PanelSink sink) { panel_detail_sink_ = std::move(sink); }

    void ShowMessage(std::string_view text, std::string_view caption,
                     platform::MessageIcon icon) override;
    bool AskOkCancel(std::string_view text, std::string_view caption,
                     platform::MessageIcon icon) override;
    void SetStatusPanel(int panel, std::string_view text) override;
    void SetStatusPanelDetail(int panel, std::string_view detail) override;

  private:
    QtEngineHost& host_;
    QWidget* parent_ = nullptr;
    void Deliver(const PanelSink& sink, int panel, std::string_view text);

    PanelSink panel_sink_;
    PanelSink panel_detail_sink_;
};

}  // namespace raid::ui
