#include "windows/ToastOverlay.h"

#include "stores/Toast.h"
#include "windows/theme/SymbolLabel.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace sagwerk {

namespace {
constexpr int slide = 40;
constexpr int durationMs = 220;
} // namespace

ToastOverlay::ToastOverlay(QWidget* parent)
    : QWidget(parent)
    , label_(new SymbolLabel(Symbol("checkmark.circle.fill"), QString(), 13, QFont::Medium, Theme::Tone::text,
                             Theme::Tone::accent))
    , animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->addWidget(label_);
    // Fades the capsule and its label together.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(progress_);
        place();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (progress_ <= 0)
            hide();
    });
    parent->installEventFilter(this);
    connect(&Toast::shared(), &Toast::changed, this, &ToastOverlay::refresh);
    hide();
    refresh();
}

QString ToastOverlay::message() const {
    return isVisible() && progress_ > 0 ? label_->label()->text() : QString();
}

void ToastOverlay::refresh() {
    const Toast& toast = Toast::shared();
    if (!toast.message()) {
        animate(false);
        return;
    }
    isError_ = toast.isError();
    label_->setSymbol(isError_ ? Symbol("exclamationmark.triangle.fill") : Symbol("checkmark.circle.fill"),
                      isError_ ? ThemeColor(Theme::orange()) : ThemeColor(Theme::Tone::accent));
    label_->setText(*toast.message());
    setAccessibleName(*toast.message());
    adjustSize();
    show();
    raise();
    animate(true);
}

void ToastOverlay::animate(bool in) {
    const qreal target = in ? 1 : 0;
    if (animation_->state() != QAbstractAnimation::Running && progress_ == target) {
        if (!in)
            hide();
        return;
    }
    animation_->stop();
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    animation_->start();
}

void ToastOverlay::place() {
    const QWidget* area = parentWidget();
    adjustSize();
    const int x = (area->width() - width()) / 2;
    const int y = area->height() - bottomMargin - height() + qRound((1 - progress_) * slide);
    move(x, y);
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ToastOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = shape.height() / 2;
    // The translucent material: the window's colour, mostly opaque.
    QColor material = Theme::card();
    material.setAlphaF(0.92);
    painter.setPen(QPen(Theme::border(), 1));
    painter.setBrush(material);
    painter.drawRoundedRect(shape, radius, radius);
}

} // namespace sagwerk
