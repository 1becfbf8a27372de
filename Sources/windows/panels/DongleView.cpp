#include "windows/panels/DongleView.h"

#include "windows/theme/Theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace sagwerk {

DongleView::DongleView(QWidget* parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(false);
}

void DongleView::setState(DictationState state) {
    if (state != frame_.state)
        frame_.history.fill(0);
    frame_.state = state;
    update();
}

void DongleView::setVertical(bool vertical) {
    frame_.vertical = vertical;
    update();
}

void DongleView::tick() {
    frame_.phase += 0.25;
    if (frame_.state == DictationState::recording) {
        const float level = levelProvider ? levelProvider() : 0.0f;
        const qreal value = std::min(std::sqrt(std::max<qreal>(level, 0)) * 1.15, 1.0);
        std::move(frame_.history.begin() + 1, frame_.history.end(), frame_.history.begin());
        frame_.history.back() = std::isfinite(value) ? value : 0;
    }
    update();
}

void DongleView::draw(QPainter& painter, const QRectF& bounds, const Frame& frame) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(r.width(), r.height()) / 2;

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.06f, 0.06f, 0.06f, 0.9f));
    painter.drawRoundedRect(r, radius, radius);

    QColor outline;
    qreal lineWidth = 1;
    if (frame.state == DictationState::idle) {
        outline = Theme::accent();
        outline.setAlphaF(frame.hovering ? 1.0f : 0.7f);
        lineWidth = 1.5;
    } else {
        outline = QColor::fromRgbF(1, 1, 1, 0.18f);
    }
    painter.setPen(QPen(outline, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r, radius, radius);

    switch (frame.state) {
    case DictationState::recording:
    case DictationState::processing:
        painter.save();
        if (frame.vertical) {
            painter.translate(r.center());
            // A quarter turn clockwise on screen: the dot at the top, the meter running down.
            painter.rotate(90);
            painter.translate(-r.height() / 2, -r.width() / 2);
            drawActive(painter, QRectF(0, 0, r.height(), r.width()), frame);
        } else {
            drawActive(painter, r, frame);
        }
        painter.restore();
        break;
    case DictationState::error: {
        QFont font = Theme::font(14, QFont::Bold);
        painter.setFont(font);
        painter.setPen(Theme::orange());
        painter.drawText(r, Qt::AlignCenter, QStringLiteral("!"));
        break;
    }
    case DictationState::idle:
        break;
    }
    painter.restore();
}

void DongleView::drawActive(QPainter& painter, const QRectF& area, const Frame& frame) {
    painter.setPen(Qt::NoPen);
    const qreal midY = area.center().y();
    if (frame.state == DictationState::recording) {
        QColor halo = Theme::accent();
        halo.setAlphaF(static_cast<float>((std::sin(frame.phase * 0.8) * 0.5 + 0.5) * 0.35));
        painter.setBrush(halo);
        painter.drawEllipse(QRectF(8, midY - 8, 16, 16));
        painter.setBrush(Theme::accent());
        painter.drawEllipse(QRectF(12, midY - 4, 8, 8));

        const auto n = static_cast<qreal>(frame.history.size());
        for (std::size_t i = 0; i < frame.history.size(); ++i) {
            const auto index = static_cast<qreal>(i);
            const qreal alpha = (index + 1) * 0.55 / n + 0.45;
            const qreal height = frame.history[i] * (area.height() - 8 - 3) + 3;
            painter.setBrush(QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)));
            painter.drawRoundedRect(QRectF(index * 7 + 34, midY - height / 2, 3.5, height), 1.75, 1.75);
        }
        return;
    }
    const qreal midX = area.center().x();
    const qreal lefts[] = {midX - 15, midX - 3, midX + 9};
    for (int k = 0; k < 3; ++k) {
        const qreal alpha = (std::sin(frame.phase - 0.9 * k) * 0.5 + 0.5) * 0.65 + 0.35;
        painter.setBrush(QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)));
        painter.drawEllipse(QRectF(lefts[k], midY - 3, 6, 6));
    }
}

void DongleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, QRectF(rect()), frame_);
}

void DongleView::enterEvent(QEnterEvent* event) {
    frame_.hovering = true;
    update();
    QWidget::enterEvent(event);
}

void DongleView::leaveEvent(QEvent* event) {
    frame_.hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void DongleView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragged_ = false;
    systemMove_ = false;
    pressOffset_ = event->position().toPoint();
}

void DongleView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !draggable_)
        return;
    if (!dragged_) {
        // A click that wobbles a pixel is still a click.
        if ((event->position().toPoint() - pressOffset_).manhattanLength() <
            QApplication::startDragDistance())
            return;
        dragged_ = true;
        // The window manager's own move; it keeps the pointer until the
        // button goes up, and the panel reports each new position.
        QWindow* handle = window()->windowHandle();
        systemMove_ = handle && handle->startSystemMove();
        if (systemMove_) {
            pressed_ = false;
            return;
        }
    }
    // Without the window manager's move: follow the pointer ourselves.
    window()->move(event->globalPosition().toPoint() - pressOffset_ - mapTo(window(), QPoint(0, 0)));
}

void DongleView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (dragged_) {
        if (!systemMove_ && onMoved)
            onMoved();
        return;
    }
    if (wasPressed && onClick)
        onClick();
}

} // namespace sagwerk
