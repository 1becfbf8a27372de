#include "windows/controls/PopupPicker.h"

#include "windows/theme/Symbol.h"
#include "windows/theme/Theme.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTimer>

namespace sagwerk {

namespace {

constexpr int paddingX = 10;
constexpr int chevronSide = 12;

} // namespace

PopupPicker::PopupPicker(QWidget* parent)
    : QComboBox(parent) {
    setFont(Theme::font(13));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

QSize PopupPicker::sizeHint() const {
    return {QComboBox::sizeHint().width(), height};
}

QSize PopupPicker::minimumSizeHint() const {
    return {QComboBox::minimumSizeHint().width(), height};
}

void PopupPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Theme::roundedRect(frame, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hovering_ && isEnabled() ? Theme::hover() : Theme::card());
    painter.drawPath(shape);
    painter.setPen(QPen(hasFocus() ? Theme::accent() : Theme::border(), hasFocus() ? 1.5 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QRectF chevron(width() - paddingX - chevronSide, (height - chevronSide) / 2.0, chevronSide,
                         chevronSide);
    Symbol("chevron.up.chevron.down").paint(painter, chevron, Theme::secondary());

    // No selection (a value written by hand that no entry has) shows nothing.
    const QRect textBox(paddingX, 0, int(chevron.left()) - paddingX - 6, height);
    painter.setFont(font());
    painter.setPen(isEnabled() ? Theme::text() : Theme::secondary());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, textBox.width()));
}

void PopupPicker::showPopup() {
    // However the list closes (a choice, Escape, a click elsewhere), its
    // window hides.
    view()->window()->installEventFilter(this);
    QComboBox::showPopup();
}

bool PopupPicker::popupOpen() const {
    return view()->window()->isVisible();
}

bool PopupPicker::eventFilter(QObject* watched, QEvent* event) {
    // The list hides before it reports the chosen entry: announce the
    // closing once that is done.
    if (watched == view()->window() && event->type() == QEvent::Hide)
        QTimer::singleShot(0, this, &PopupPicker::popupClosed);
    return QComboBox::eventFilter(watched, event);
}

void PopupPicker::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QComboBox::enterEvent(event);
}

void PopupPicker::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QComboBox::leaveEvent(event);
}

} // namespace sagwerk
