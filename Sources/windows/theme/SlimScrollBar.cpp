/*
 * Replaces QScrollBar's painting and mouse handling with a thumb-only vertical bar. thumbRect()
 * maps the range, pageStep and value onto a track inset 2 pixels at each end, and valueAt()
 * inverts that mapping for drags. A press on the thumb records grab_ and sets the slider down,
 * moves turn the pointer back into a value, and the left-button release ends the drag. Hover and
 * drag state only choose the thumb's alpha.
 */
#include "windows/theme/SlimScrollBar.h"

#include "windows/theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace sagwerk {

namespace {
// Pixels between the widget's top and bottom edges and the ends of the track.
constexpr int inset = 2;
} // namespace

SlimScrollBar::SlimScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent) {
    setAttribute(Qt::WA_Hover);
    // Not opaque, since only the thumb is painted and the parent must show through the rest.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setFixedWidth(breadth);
    setAccessibleName(QStringLiteral("Bildlaufleiste"));
}

QSize SlimScrollBar::sizeHint() const {
    return {breadth, minimumThumb + 2 * inset};
}

QRect SlimScrollBar::thumbRect() const {
    const int track = height() - 2 * inset;
    const int span = maximum() - minimum();
    // With no track, or a range of zero, the result is an empty rect, which hides the thumb and
    // makes presses do nothing.
    if (track <= 0 || span <= 0)
        return {};
    // span + pageStep is the whole content in value units, so the thumb's length is the page's
    // share of the track.
    const qint64 total = qint64(span) + pageStep();
    // Example: height 204 gives a track of 200. Range 0–300 with pageStep 100 gives total 400 and
    // length 50. At value 150 the top is 2 + 150 × 150 / 300 = 77.
    const int length =
        std::clamp(int(qint64(track) * pageStep() / total), std::min(minimumThumb, track), track);
    // qint64 keeps the product of pixels and value units from overflowing int on large ranges.
    const int top = inset + int(qint64(track - length) * (value() - minimum()) / span);
    return {(breadth - thumbBreadth) / 2, top, thumbBreadth, length};
}

int SlimScrollBar::valueAt(int thumbTop) const {
    const QRect thumb = thumbRect();
    // room is how far the thumb can travel; a thumb as long as the track leaves none, and the
    // value stays at the minimum.
    const int room = height() - 2 * inset - thumb.height();
    if (room <= 0)
        return minimum();
    const int offset = std::clamp(thumbTop - inset, 0, room);
    // Inverse of thumbRect: in the example above, a thumb top of 77 gives offset 75 of room 150,
    // so the value is 150.
    return minimum() + int(qint64(maximum() - minimum()) * offset / room);
}

void SlimScrollBar::paintEvent(QPaintEvent*) {
    const QRect thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = Theme::secondary();
    // The thumb is drawn more opaque while it is dragged or hovered.
    colour.setAlphaF(grab_ >= 0 || hovering_ ? 0.75f : 0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal radius = thumb.width() / 2.0;
    painter.drawRoundedRect(QRectF(thumb), radius, radius);
}

void SlimScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRect thumb = thumbRect();
    const int y = event->position().toPoint().y();
    if (thumb.isEmpty())
        return;
    // thumb.bottom() is top + height − 1, so a press on either end row counts as the thumb.
    if (y >= thumb.top() && y <= thumb.bottom()) {
        // Storing the press's offset within the thumb keeps that point under the pointer for the
        // whole drag.
        grab_ = y - thumb.top();
        setSliderDown(true);
    } else {
        // A click on the track pages towards it.
        triggerAction(y < thumb.top() ? SliderPageStepSub : SliderPageStepAdd);
    }
    update();
}

void SlimScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (grab_ < 0)
        return;
    // Subtracting grab_ turns the pointer's y back into the thumb's top before it is mapped to a
    // value.
    setSliderPosition(valueAt(event->position().toPoint().y() - grab_));
}

void SlimScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || grab_ < 0)
        return;
    // Resetting to -1 ends the drag, so later moves are ignored.
    grab_ = -1;
    setSliderDown(false);
    update();
}

void SlimScrollBar::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QScrollBar::enterEvent(event);
}

void SlimScrollBar::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QScrollBar::leaveEvent(event);
}

} // namespace sagwerk
