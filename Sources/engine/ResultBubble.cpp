/*
 * Builds a frameless, always-on-top tool window that shows a note and, when given, a text with a
 * copy button, then places it beside a rectangle and hides it after a timeout. Each show call
 * refills the labels, resizes to fit, picks a spot from the dock side, keeps it on the screen and
 * restarts the hide timer.
 */
#include "engine/ResultBubble.h"

#include "engine/Brand.h"
#include "engine/Inserter.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace sagwerk {

namespace {
constexpr int gap = 10;
constexpr int bubbleWidth = 360;
} // namespace

// Together with WA_ShowWithoutActivating and the NoFocus policies, these flags let the bubble
// appear without taking keyboard focus.
ResultBubble::ResultBubble()
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , note_(new QLabel)
    , text_(new QLabel)
    , copy_(new QPushButton(QStringLiteral("Kopieren"))) {
    setObjectName(QStringLiteral("resultBubble"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The object-name selector limits the rounded border to the bubble itself, so the labels and
    // button do not inherit it.
    setStyleSheet(
        QStringLiteral("#resultBubble { background: palette(window); border: 1px solid palette(mid);"
                       " border-radius: 10px; }"));
    note_->setWordWrap(true);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copy_->setFocusPolicy(Qt::NoFocus);
    copy_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px;"
                                        " padding: 4px 10px; }")
                             .arg(Brand::accent().name()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note_);
    layout->addWidget(text_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(copy_);
    layout->addLayout(row);
    setMaximumWidth(bubbleWidth);
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
    // Copies whatever the text label holds at click time, which is the text of the latest show.
    connect(copy_, &QPushButton::clicked, this, [this] { Inserter::putPlainText(text_->text()); });
}

void ResultBubble::show(const std::optional<QString>& text, const QString& note, const QRect& near,
                        DongleDock dock, double duration, bool showsMic) {
    note_->setText(showsMic ? QStringLiteral("🎙 ") + note : note);
    text_->setVisible(text.has_value());
    copy_->setVisible(text.has_value());
    text_->setText(text.value_or(QString()));
    // Must come before placement, since the positions below use the new width() and height().
    adjustSize();
    // Beside the Wave, on the side that faces the screen.
    QPoint at;
    // Example for left: near.right() 100, near.center().y() 500, height 80 gives at = (110, 460).
    switch (dock) {
    case DongleDock::left:
        at = QPoint(near.right() + gap, near.center().y() - height() / 2);
        break;
    case DongleDock::right:
        at = QPoint(near.left() - gap - width(), near.center().y() - height() / 2);
        break;
    case DongleDock::bottom:
    case DongleDock::free:
        at = QPoint(near.center().x() - width() / 2, near.top() - gap - height());
        break;
    }
    if (QScreen* screen = QGuiApplication::screenAt(near.center())) {
        const QRect area = screen->availableGeometry();
        // The max keeps the upper bound at least the lower one when the bubble is wider or taller
        // than the screen area, so clamp always gets a valid range.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    QWidget::show();
    raise();
    // Duration is in seconds; starting the timer again replaces any countdown from an earlier
    // show.
    hideTimer_.start(static_cast<int>(duration * 1000));
}

void ResultBubble::hide() {
    hideTimer_.stop();
    QWidget::hide();
}

} // namespace sagwerk
