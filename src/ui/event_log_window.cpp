/*
 * Shows the event log in a read-only memo in a dialog, with pages::LogViewer deciding what
 * appears. Each handler passes the viewer's reaction, a MemoUpdate, to Apply, which appends to or
 * replaces the memo text. It then calls SyncWithViewer, which copies the viewer's caption, grey
 * state and timer state into the window. The timer therefore runs only while the viewer says it
 * should, and each tick asks the viewer for new lines.
 */
#include "ui/event_log_window.hpp"

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

#include "events/log_file_reader.hpp"

namespace raid::ui {

namespace {

// An empty path from the dialog means it was cancelled, and it becomes nullopt.
std::optional<QString> ChooseWithStandardDialog(QWidget* parent, const QString& directory) {
    const QString chosen =
        QFileDialog::getOpenFileName(parent, QString(), directory, EventLogWindow::kFileFilter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

// Joins lines with '\n' and no trailing newline; an empty list gives empty text.
QString JoinLines(const std::vector<std::string>& lines) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) {
        texts.push_back(QString::fromStdString(line));
    }
    return texts.join(QLatin1Char('\n'));
}

}  // namespace

// choose_file_ starts as the standard open dialog and is a member, so Button2Click asks it for a
// path instead of opening the dialog itself.
EventLogWindow::EventLogWindow(pages::LogViewerSources sources, QString log_directory,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      viewer_(std::move(sources)),
      log_directory_(std::move(log_directory)),
      choose_file_(ChooseWithStandardDialog) {
    setObjectName("TForm5");
    setWindowTitle(kDesignCaption);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo1");
    // The window never writes: typing into a log view would only mislead.
    memo_->setReadOnly(true);
    memo_->setUndoRedoEnabled(false);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(true);
    memo_->setFont(font);

    button1_ = new QPushButton(tr("Real Time Log"), this);
    button1_->setObjectName("Button1");
    button2_ = new QPushButton(tr("View Log File"), this);
    button2_->setObjectName("Button2");
    connect(button1_, &QPushButton::clicked, this, &EventLogWindow::Button1Click);
    connect(button2_, &QPushButton::clicked, this, &EventLogWindow::Button2Click);

    timer_ = new QTimer(this);
    timer_->setObjectName("Timer1");
    timer_->setInterval(pages::LogViewer::kTimerIntervalMs);
    connect(timer_, &QTimer::timeout, this, &EventLogWindow::Timer1Timer);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_, 1);
    layout->addLayout(buttons);

    // Wide enough for a whole separator line of the log, so its lines do not wrap.
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    constexpr int kWidestLogLine = 84;  // the separator and a little room
    const int text_width =
        QFontMetrics(memo_->font()).horizontalAdvance(QString(kWidestLogLine, '-')) +
        memo_->verticalScrollBar()->sizeHint().width() + 24;
    // The width is the larger of kClientWidth and the dashes' width plus the scroll bar and 24
    // pixels. The size is never below the layout's minimum.
    resize(QSize(std::max(kClientWidth, text_width), kClientHeight).expandedTo(minimumSizeHint()));
}

void EventLogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) {
        return;  // the window system showing it again, not a new opening
    }
    // Each opening centres the window on its screen's available area, then lets the viewer fill
    // the memo.
    if (const QScreen* on = screen(); on != nullptr) {
        setGeometry(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, size(),
                                        on->availableGeometry()));
    }
    Apply(viewer_.Show());
    SyncWithViewer();
}

// Every way of closing passes through done. The viewer is closed first, and SyncWithViewer then
// stops the timer if the viewer has stopped, before the dialog hides.
void EventLogWindow::done(int result) {
    viewer_.Close();
    SyncWithViewer();
    QDialog::done(result);
}

void EventLogWindow::Timer1Timer() {
    Apply(viewer_.Timer1Tick());
    SyncWithViewer();
}

// Because the timer is stopped first, SyncWithViewer restarts it if the viewer wants it running.
// The next tick then comes a full interval after the click.
void EventLogWindow::Button1Click() {
    timer_->stop();  // the timer starts afresh from here
    Apply(viewer_.Button1Click());
    SyncWithViewer();
}

// The viewer hears of the click before the file dialog opens, so its caption and timer state can
// change while the user chooses. A cancel, an unreadable file and a read file each end in their
// own viewer call. The error text for an unreadable file comes from the viewer.
void EventLogWindow::Button2Click() {
    viewer_.Button2Click();
    SyncWithViewer();
    const std::optional<QString> chosen = choose_file_(this, log_directory_);
    if (!chosen) {
        viewer_.FileDialogCancelled();
        SyncWithViewer();
        return;
    }
    const std::filesystem::path path = QFileInfo(*chosen).filesystemFilePath();
    std::vector<std::string> lines;
    std::string error;
    if (!events::ReadLogFile(path, lines, error)) {
        const std::string text = viewer_.FileUnreadable(error);
        SyncWithViewer();
        QMessageBox::critical(this, tr("Error"), QString::fromStdString(text));
        return;
    }
    Apply(viewer_.FileChosen(path, std::move(lines)));
    SyncWithViewer();
}

void EventLogWindow::Apply(const pages::MemoUpdate& update) {
    switch (update.kind) {
        case pages::MemoUpdate::Kind::kNone:
            break;
        case pages::MemoUpdate::Kind::kAppend:
            Append(update.lines);
            break;
        case pages::MemoUpdate::Kind::kReplace:
            Replace(update.lines, update.show_end);
            break;
    }
}

void EventLogWindow::Append(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    // A reader who scrolled up keeps their place; one at the end follows the new lines.
    QScrollBar* bar = memo_->verticalScrollBar();
    // at_end is read before the insertion, while the maximum still reflects the old text.
    const int kept = bar->value();
    const bool at_end = kept == bar->maximum();
    QTextCursor cursor(memo_->document());
    cursor.movePosition(QTextCursor::End);
    const QString text = JoinLines(lines);
    // memo_lines_ counts the lines held. At 0 no newline goes in front, so the memo never starts
    // with an empty line. With 3 lines held and 2 appended, a newline and the two lines are added
    // and the count becomes 5.
    cursor.insertText(memo_lines_ == 0 ? text : QLatin1Char('\n') + text);
    memo_lines_ += lines.size();
    bar->setValue(at_end ? bar->maximum() : kept);
}

// Replaces the whole text and resets the count. show_end puts both the cursor and the scroll bar
// at the end; otherwise both go to the start.
void EventLogWindow::Replace(const std::vector<std::string>& lines, bool show_end) {
    memo_->setPlainText(JoinLines(lines));
    memo_lines_ = lines.size();
    memo_->moveCursor(show_end ? QTextCursor::End : QTextCursor::Start);
    QScrollBar* bar = memo_->verticalScrollBar();
    bar->setValue(show_end ? bar->maximum() : bar->minimum());
}

void EventLogWindow::SyncWithViewer() {
    const pages::ViewerTitle& title = viewer_.title();
    setWindowTitle(QString::fromStdString(title.caption));
    // grey_shown_ remembers the state last applied, so the palette is rebuilt only when the
    // viewer's grey flag changes.
    if (grey_shown_ != title.grey) {
        // The system's text colour while monitoring runs, its grey text colour while it pauses.
        const QPalette system = QApplication::palette(memo_);
        const QColor colour =
            system.color(title.grey ? QPalette::Disabled : QPalette::Active, QPalette::Text);
        QPalette palette = memo_->palette();
        // Active and inactive text both get the colour, so it holds whether or not the window has
        // focus.
        palette.setColor(QPalette::Active, QPalette::Text, colour);
        palette.setColor(QPalette::Inactive, QPalette::Text, colour);
        memo_->setPalette(palette);
        grey_shown_ = title.grey;
    }
    // The timer is touched only when it disagrees with the viewer, because start() on a running
    // QTimer would restart its interval at every sync.
    if (viewer_.timer_running() != timer_->isActive()) {
        if (viewer_.timer_running()) {
            timer_->start();
        } else {
            timer_->stop();
        }
    }
}

}  // namespace raid::ui
