#pragma once

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

namespace raid::testing {

// Counts the paints of a label while it shows a given text: proof that a text was drawn, not
// only set, while the window's owner thread was busy.
class PaintWatch final : public QObject {
  public:
    // `painted` is told of each paint counted.
    PaintWatch(QLabel* label, QString text, std::function<void()> painted = {})
        : label_(label), text_(std::move(text)), painted_(std::move(painted)) {
        label_->installEventFilter(this);
    }
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint && label_->text() == text_) {
            ++paints;
            if (painted_) {
                painted_();
            }
        }
        return false;
    }

  private:
    QLabel* label_;
    QString text_;
    std::function<void()> painted_;
};

}  // namespace raid::testing
