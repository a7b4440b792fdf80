#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "pages/log_viewer.hpp"

class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QTimer;
class QWidget;

namespace raid::ui {

// The event log window: today's log followed as it grows ("Real Time Log") or a saved log file
// ("View Log File"). A frame around pages::LogViewer, which decides what the text box, the
// title and the timer do; the window executes it. Opened modally, one at a time, and destroyed
// when it closes.
class EventLogWindow : public QDialog {
    Q_OBJECT

  public:
    // The open-file dialog: the chosen file, or nothing when the user cancelled.
    using FileChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& directory)>;

    static constexpr int kClientWidth = 465;
    static constexpr int kClientHeight = 273;
    static constexpr const char* kDesignCaption = "Event Log";
    static constexpr const char* kFileFilter = "Log File (*.log);;All File (*)";

    // `log_directory` is where the file dialog opens: the folder of the day logs.
    EventLogWindow(pages::LogViewerSources sources, QString log_directory,
                   QWidget* parent = nullptr);

    // Replaces the standard open-file dialog (for tests).
    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }
    const pages::LogViewer& viewer() const { return viewer_; }

    // Closing by any means stops the timer.
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private slots:
    void Button1Click();
    void Button2Click();
    void Timer1Timer();

  private:
    void Apply(const pages::MemoUpdate& update);
    void Append(const std::vector<std::string>& lines);
    void Replace(const std::vector<std::string>& lines, bool show_end);
    // Title, text colour and timer as the viewer has them.
    void SyncWithViewer();

    pages::LogViewer viewer_;
    QString log_directory_;
    FileChooser choose_file_;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* button1_ = nullptr;
    QPushButton* button2_ = nullptr;
    QTimer* timer_ = nullptr;
    std::size_t memo_lines_ = 0;      // lines in the text box; 0 and 1 empty line look alike
    std::optional<bool> grey_shown_;  // the text colour last set
};

}  // namespace raid::ui
