#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace raid::ui {

// A picture that works as a button: it sinks 2 pixels while pressed, can be reached with Tab
// and pressed with Space, and draws itself greyed when disabled.
class ImageButton final : public QAbstractButton {
    Q_OBJECT

  public:
    ImageButton(const QString& name, const QString& tooltip, QWidget* parent);

    void SetPicture(const QPixmap& picture);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int kPressOffset = 2;
    QPixmap picture_;
};

// An action image with its caption: white, yellow while pressed.
ImageButton* NewActionButton(QWidget* parent, const char* name, const QString& caption,
                             const QString& tip, QSize size);

}  // namespace raid::ui
