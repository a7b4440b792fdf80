/*
 * Shows the engine's messages as Qt message boxes over the main window and passes status-panel
 * texts to sinks the window sets. Both box methods convert their text to QString first and then
 * hand the box to the host's RunOnOwner, so the box always runs on the window thread. Their
 * lambdas capture locals by reference, which relies on RunOnOwner returning only after the call
 * has run. Panel texts go through Deliver, which writes at once on the window thread and queues
 * the write from any other thread.
 */
#include "ui/qt_user_messages.hpp"

#include <QMessageBox>
#include <QMetaObject>

namespace raid::ui {

namespace {

// kNone falls out of the switch, and so does any value not listed, so both get NoIcon.
QMessageBox::Icon BoxIcon(platform::MessageIcon icon) {
    switch (icon) {
        case platform::MessageIcon::kInformation:
            return QMessageBox::Information;
        case platform::MessageIcon::kWarning:
            return QMessageBox::Warning;
        case platform::MessageIcon::kError:
            return QMessageBox::Critical;
        case platform::MessageIcon::kNone:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void QtUserMessages::ShowMessage(std::string_view text, std::string_view caption,
                                 platform::MessageIcon icon) {
    const QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QString title = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    // The box is built and shown inside the call, so only the converted strings and the icon cross
    // threads.
    host_.RunOnOwner([&] {
        QMessageBox box(BoxIcon(icon), title, body, QMessageBox::Ok, parent_);
        box.exec();
    });
}

bool QtUserMessages::AskOkCancel(std::string_view text, std::string_view caption,
                                 platform::MessageIcon icon) {
    const QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QString title = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    bool ok = false;
    host_.RunOnOwner([&] {
        QMessageBox box(BoxIcon(icon), title, body, QMessageBox::Ok | QMessageBox::Cancel, parent_);
        box.setObjectName("QuestionBox");
        // Cancel is both the default and the escape button, so Enter or Esc on a fresh box answers
        // false.
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        // A path is selectable, to be copied.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The answer is written inside the call and read after RunOnOwner returns.
        ok = box.exec() == QMessageBox::Ok;
    });
    return ok;
}

void QtUserMessages::SetStatusPanel(int panel, std::string_view text) {
    Deliver(panel_sink_, panel, text);
}

void QtUserMessages::SetStatusPanelDetail(int panel, std::string_view detail) {
    Deliver(panel_detail_sink_, panel, detail);
}

void QtUserMessages::Deliver(const PanelSink& sink, int panel, std::string_view text) {
    // Until the window sets a sink, panel texts are dropped.
    if (!sink) {
        return;
    }
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (host_.on_owner_thread()) {
        sink(panel, shown);
        if (host_.owner_busy()) {
            // Inside a long operation (a mail exchange): the text is drawn now, not after it.
            host_.pump().ProcessPending();
        }
        return;
    }
    // A worker does not wait for the status bar.
    QMetaObject::invokeMethod(
        &host_, [sink, panel, shown] { sink(panel, shown); }, Qt::QueuedConnection);
}

}  // namespace raid::ui
