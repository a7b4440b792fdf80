/*
 * Shows a pixmap as a clickable, focusable button, and builds action buttons whose caption picture
 * is swapped between a white and a yellow highlight as the button is pressed and released. The
 * picture is kept whole and centred, and painting derives the sunken and greyed looks from it.
 */
#include "ui/image_button.hpp"

#include "ui/pictures.hpp"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace raid::ui {

ImageButton::ImageButton(const QString& name, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(name);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ImageButton::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

QSize ImageButton::sizeHint() const {
    // The hint is the picture's device-independent size, so a high-density picture asks for no
    // more room than its ordinary form.
    return picture_.deviceIndependentSize().toSize();
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int offset = isDown() ? kPressOffset : 0;
    QPixmap shown = picture_;
    if (!isEnabled()) {
        // The greyed look is made from the same picture by QIcon's disabled mode, at the same size
        // and pixel ratio, so no second picture is needed.
        shown = QIcon(picture_).pixmap(picture_.deviceIndependentSize().toSize(),
                                       picture_.devicePixelRatio(), QIcon::Disabled);
    }
    const QSizeF size = shown.deviceIndependentSize();
    const QPointF at((width() - size.width()) / 2, (height() - size.height()) / 2 + offset);
    painter.drawPixmap(at, shown);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

ImageButton* NewActionButton(QWidget* parent, const char* name, const QString& caption,
                             const QString& tip, QSize size) {
    auto* button = new ImageButton(name, tip, parent);
    button->resize(size);
    // The pixel ratio is read once, from the parent, and captured by both lambdas, so all three
    // pictures are drawn at that ratio.
    const qreal dpr = parent->devicePixelRatioF();
    button->SetPicture(ActionPixmap(caption, size, Highlight::kWhite, dpr));
    QObject::connect(button, &QAbstractButton::pressed, button, [button, caption, size, dpr] {
        button->SetPicture(ActionPixmap(caption, size, Highlight::kYellow, dpr));
    });
    QObject::connect(button, &QAbstractButton::released, button, [button, caption, size, dpr] {
        button->SetPicture(ActionPixmap(caption, size, Highlight::kWhite, dpr));
    });
    return button;
}

}  // namespace raid::ui
