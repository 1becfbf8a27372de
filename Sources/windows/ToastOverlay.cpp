/*
 * Shows the shared toast's message as a capsule in the parent's bottom centre. Each change of
 * Toast::shared() calls refresh, which copies the message and error flag, resizes, and animates
 * progress_ towards 1, or towards 0 when there is no message. Each animation step moves the widget
 * through place and repaints it with progress_ as its opacity. When an animation ends at 0 the
 * widget hides. The parent's resize events reach it through an event filter and re-place it.
 */
#include "windows/ToastOverlay.h"

#include "stores/Toast.h"
#include "windows/Accessible.h"
#include "windows/theme/Symbol.h"
#include "windows/theme/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace sagwerk {

namespace {
constexpr int slide = 40;
constexpr int durationMs = 220;
constexpr int paddingX = 16;
constexpr int paddingY = 10;
constexpr int spacing = 8;
constexpr int textSize = 13;

QFont textFont() {
    return Theme::font(textSize, QFont::Medium);
}
} // namespace

ToastOverlay::ToastOverlay(QWidget* parent)
    : QWidget(parent)
    , animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("toast"));
    // Clicks pass through to the controls beneath the capsule.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(textFont());
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        place();
        update();
    });
    // Hides only after sliding out, not after sliding in.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (progress_ <= 0)
            hide();
    });
    // The parent must not be null; the filter re-places the toast whenever the parent resizes.
    parent->installEventFilter(this);
    connect(&Toast::shared(), &Toast::changed, this, &ToastOverlay::refresh);
    hide();
    refresh();
}

QString ToastOverlay::message() const {
    // A message that is still fading out counts until progress reaches 0.
    return isVisible() && progress_ > 0 ? text_ : QString();
}

void ToastOverlay::refresh() {
    const Toast& toast = Toast::shared();
    if (!toast.message()) {
        animate(false);
        return;
    }
    isError_ = toast.isError();
    text_ = *toast.message();
    setAccessibleName(*toast.message());
    adjustSize();
    update();
    show();
    raise();
    animate(true);
    Accessible::announce(this, text_);
}

void ToastOverlay::animate(bool in) {
    const qreal target = in ? 1 : 0;
    // Already at the target with no animation running, so there is nothing to animate; a request
    // to go out still hides the widget, as on the constructor's first refresh with no message.
    if (animation_->state() != QAbstractAnimation::Running && progress_ == target) {
        if (!in)
            hide();
        return;
    }
    // Starts from the current progress, so reversing mid-slide continues from where it is instead
    // of jumping.
    animation_->stop();
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    animation_->start();
}

void ToastOverlay::place() {
    const QWidget* area = parentWidget();
    adjustSize();
    const int x = (area->width() - width()) / 2;
    // With a parent 600 high and a capsule 40 high, y is 600 - 24 - 40 = 536 at progress 1 and 576
    // at progress 0.
    const int y = area->height() - bottomMargin - height() + qRound((1 - progress_) * slide);
    move(x, y);
}

QSize ToastOverlay::sizeHint() const {
    const QFontMetrics metrics(textFont());
    const int box = Symbol::boxFor(textSize);
    // Symbol box, gap and text sit in one row, with the padding added on every side.
    const int width = box + spacing + metrics.horizontalAdvance(text_);
    const int height = std::max(box, metrics.height());
    return {width + 2 * paddingX, height + 2 * paddingY};
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ToastOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel border inside the widget; a radius of half the height
    // makes both ends round.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = shape.height() / 2;
    // The translucent material: the window's colour, mostly opaque.
    QColor material = Theme::card();
    material.setAlphaF(0.97);
    painter.setPen(QPen(Theme::border(), 1));
    painter.setBrush(material);
    // Set before any drawing, so the capsule, the symbol and the text all fade together with
    // progress_.
    painter.setOpacity(progress_);
    painter.drawRoundedRect(shape, radius, radius);

    const QFontMetrics metrics(textFont());
    const int box = Symbol::boxFor(textSize);
    const QRectF content = QRectF(rect()).adjusted(paddingX, paddingY, -paddingX, -paddingY);
    // The symbol is centred vertically at the left of the padded content; the text takes the
    // remaining width.
    const QRectF symbolBox(content.left(), content.center().y() - box / 2.0, box, box);
    const Symbol symbol =
        isError_ ? Symbol("exclamationmark.triangle.fill") : Symbol("checkmark.circle.fill");
    symbol.paint(painter, symbolBox, isError_ ? Theme::orange() : Theme::accent());
    painter.setFont(textFont());
    painter.setPen(Theme::text());
    const QRectF textBox(symbolBox.right() + spacing, content.top(),
                         content.right() - symbolBox.right() - spacing, content.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace sagwerk
