#pragma once

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QString>

#include <utility>

namespace raid::testing {

// Counts the paints of a label while it shows a given text: proof that a text was drawn, not
// only set, while the window's owner thread was busy.
class PaintWatch final : public QObject {
  public:
    PaintWatch(QLabel* label, QString text) : label_(label), text_(std::move(text)) {
        label_->installEventFilter(this);
    }
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint && label_->text() == text_) {
            ++paints;
        }
        return false;
    }

  private:
    QLabel* label_;
    QString text_;
};

}  // namespace raid::testing
