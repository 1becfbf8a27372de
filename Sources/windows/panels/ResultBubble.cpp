/*
 * Shows a frameless, never-focused tool window beside the Wave, holding a freshly built BubbleView
 * with an optional copy button. show() builds the view and sizes the window to the view's wrapped
 * height. It places the window with origin() inside the area from areaFor(), masks it, announces
 * it, then arms one hide timer. The hide comes from the platform Scheduler when there is one, else
 * from a single-shot QTimer. Both timers are cleared on every show() and hide(), so a bubble shown
 * anew is never cut short by an older timer.
 */
#include "windows/panels/ResultBubble.h"

#include "engine/Inserter.h"
#include "platform/FloatingPanels.h"
#include "platform/Platform.h"
#include "windows/Accessible.h"
#include "windows/panels/BubbleView.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace sagwerk {

ResultBubble::ResultBubble()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("resultBubble"));
    setWindowTitle(QStringLiteral("sag-werk"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fallbackTimer_.setSingleShot(true);
    // Fallback path: used only when no Scheduler is available, and it ends in the same hide() as
    // the scheduled one.
    connect(&fallbackTimer_, &QTimer::timeout, this, [this] { hide(); });
}

ResultBubble::~ResultBubble() {
    // Drops a still-pending scheduled hide together with the bubble.
    hideTimer_.cancel();
}

QRectF ResultBubble::areaFor(const QRectF& near) {
    // The full screen geometry decides which screen is meant, but the returned area is the
    // available one, so the bubble is also kept off the system's reserved edges.
    for (QScreen* screen : QGuiApplication::screens())
        if (QRectF(screen->geometry()).intersects(near))
            return QRectF(screen->availableGeometry());
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return QRectF(primary->availableGeometry());
    return QRectF(0, 0, 1440, 900);
}

QPointF ResultBubble::origin(const QRectF& near, DongleDock dock, QSizeF size, const QRectF& area) {
    const qreal w = size.width();
    const qreal h = size.height();
    QPointF at;
    switch (dock) {
    case DongleDock::left:
        at = QPointF(near.right() + gap, near.center().y() - h / 2);
        break;
    case DongleDock::right:
        at = QPointF(near.left() - gap - w, near.center().y() - h / 2);
        break;
    case DongleDock::bottom:
    case DongleDock::free:
        at = QPointF(near.center().x() - w / 2, near.top() - gap - h);
        break;
    }
    // Kept 8 inside the area; a bubble too large for it keeps its right and
    // top edges inside.
    at.setX(std::min(std::max(at.x(), area.left() + margin), area.right() - w - margin));
    at.setY(std::max(std::min(at.y(), area.bottom() - h - margin), area.top() + margin));
    return at;
}

void ResultBubble::show(const std::optional<QString>& text, const QString& note, const QRect& near,
                        DongleDock dock, double duration, bool showsMic) {
    // Each show replaces the whole view; deleting the old child widget also takes it out of the
    // layout.
    delete view_;
    view_ = new BubbleView(text, note, showsMic);
    layout()->addWidget(view_);
    if (text) {
        // The text is captured by value, so the copy button still works after the caller's
        // optional is gone.
        const QString copy = *text;
        view_->onCopy = [copy] { Inserter::putPlainText(copy); };
    }
    // The close button and the timer callback go through a QPointer, so they do nothing if the
    // bubble was destroyed first.
    QPointer<ResultBubble> self(this);
    view_->onClose = [self] {
        if (self)
            self->hide();
    };
    // Fixed width; the height follows the wrapped note and text.
    QLayout* content = view_->layout();
    // The layout is activated first so that the height-for-width and size-hint queries see the new
    // view's contents.
    content->activate();
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(BubbleView::width)
                                                    : content->totalSizeHint().height();
    view_->setFixedSize(BubbleView::width, height);
    setFixedSize(BubbleView::width, height);
    const QRectF nearF(near);
    const QPointF at = origin(nearF, dock, QSizeF(this->size()), areaFor(nearF));
    move(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
    // The mask is set before the window appears, so without compositing it never shows square
    // corners.
    updateMask();
    QWidget::show();
    raise();
    if (FloatingPanels* panels = floatingPanels())
        panels->prepare(*this);
    // Announces the note alone, the text alone, or the note, a space and the text (note "A" with
    // text "B" gives "A B"); it is empty when both are missing.
    Accessible::announce(this, note.isEmpty() ? text.value_or(QString())
                                              : note + (text ? QStringLiteral(" ") + *text : QString()));

    hideTimer_.cancel();
    fallbackTimer_.stop();
    if (Scheduler* scheduler = platform().scheduler) {
        hideTimer_ = scheduler->after(duration, [self] {
            if (self)
                self->hide();
        });
    } else {
        // The duration is in seconds, so 2.5 becomes 2500 ms.
        fallbackTimer_.start(static_cast<int>(std::lround(duration * 1000)));
    }
}

void ResultBubble::hide() {
    // Clearing both timers makes hidePending() false and keeps a stale timer from hiding a later
    // bubble.
    hideTimer_.cancel();
    fallbackTimer_.stop();
    QWidget::hide();
}

void ResultBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the mask matched to the new size.
    updateMask();
}

void ResultBubble::updateMask() {
    FloatingPanels* panels = floatingPanels();
    // With a compositor the translucent background already gives the rounded shape, so any old
    // mask is removed.
    if (panels && panels->compositing()) {
        clearMask();
        return;
    }
    // Without compositing, the window is clipped to the bubble's outline, turned into an integer
    // polygon.
    setMask(QRegion(BubbleView::shape(QRectF(rect())).toFillPolygon().toPolygon()));
}

} // namespace sagwerk
