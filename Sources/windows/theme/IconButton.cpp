/*
 * Draws a flat, fixed-size symbol button itself rather than through the style. paintEvent layers
 * an optional hover square, a keyboard-focus ring and the tinted symbol, all at opacity_. The
 * setters and the enter and leave handlers only change state and call update(), so every visual
 * change appears in the next paintEvent, which resolves the Theme colours at that moment.
 */
#include "windows/theme/IconButton.h"

#include <QPainter>

namespace sagwerk {

IconButton::IconButton(Symbol symbol, const QString& help, ThemeColor tint, QWidget* parent)
    : QPushButton(parent)
    , symbol_(symbol)
    , tint_(std::move(tint)) {
    setFlat(true);
    // A fixed size keeps the 28 × 28 square whatever the layout offers, and matches sizeHint and
    // minimumSizeHint.
    setFixedSize(side, side);
    setHelp(help);
}

void IconButton::setSymbol(Symbol symbol) {
    symbol_ = symbol;
    update();
}

void IconButton::setHelp(const QString& help) {
    setToolTip(help);
    setAccessibleName(help);
}

void IconButton::setOpacity(qreal opacity) {
    // Setting the same value again skips the repaint.
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

void IconButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QPushButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    // At zero or below nothing is painted, yet the widget keeps its geometry and its focus.
    if (opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF frame(0, 0, side, side);
    if (hovering_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::hover());
        painter.drawPath(Theme::roundedRect(frame, radius));
    }
    // The ring is drawn only when the window records that focus moved by keyboard, so a mouse
    // click that focuses the button shows no ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QColor ring = Theme::accent();
        ring.setAlphaF(0.75f);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Insetting by half the 1.5 pen width keeps the whole stroke inside the 28-pixel square.
        painter.drawPath(Theme::roundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), radius));
    }
    // boxFor(13) is lround(15.6) = 16, so the symbol fills a 16 × 16 box from 6 to 22, centred in
    // the 28 square.
    const int box = Symbol::boxFor(symbolSize);
    const QRectF symbolBox(frame.center().x() - box / 2.0, frame.center().y() - box / 2.0, box, box);
    // Under the pointer the tint gives way to Theme text.
    symbol_.paint(painter, symbolBox, hovering_ ? Theme::text() : tint_.resolve());
}

} // namespace sagwerk
