/*
 * Draws the week's bars from a WeekChartModel built from the store at the clock's time, with an
 * optional caption line, the bar area, weekday labels and a baseline. Besides the model, the
 * hovered column is the only state; pointer, arrow keys and focus set it, and it drives the
 * caption, the accessible name and the bars' opacity through the model. Every change of hover or
 * data calls fitHeight, since the caption may appear or vanish and move the bars down. Column
 * geometry is worked out from the current width on each call, never stored.
 */
#include "windows/pages/WeekChart.h"

#include "windows/Accessible.h"
#include "windows/pages/StatsGlyph.h"
#include "windows/theme/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sagwerk {

WeekChart::WeekChart(const StatsStore& store, std::function<QDateTime()> clock, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , clock_(std::move(clock))
    , model_({}) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    Accessible::setRole(this, QAccessible::Chart);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

void WeekChart::refresh() {
    model_ = WeekChartModel::of(store_, clock_());
    // A hover index beyond the new column count is dropped.
    if (hovered_ && *hovered_ >= static_cast<int>(model_.columns().size()))
        hovered_.reset();
    setAccessibleName(caption().value_or(QStringLiteral("Diese Woche")));
    setAccessibleDescription(model_.summary());
    fitHeight();
    update();
}

int WeekChart::rowTop() const {
    // When a caption shows, the bars start 24 px down (16 + 8); otherwise at 0.
    return caption() ? captionHeight + spacing : 0;
}

qreal WeekChart::columnWidth() const {
    const int count = static_cast<int>(model_.columns().size());
    if (count == 0)
        return 0;
    // The width left after the gaps is shared equally. At 330 px and seven columns, each gets (330
    // − 60) / 7 ≈ 38.6 px; a too-narrow widget gives 0, never negative.
    return std::max<qreal>(0, (width() - columnSpacing * (count - 1)) / qreal(count));
}

void WeekChart::fitHeight() {
    // The height depends on whether a caption shows, so hovering can change it. The check avoids a
    // needless relayout when nothing changed.
    const int height = rowTop() + int(StatsFigures::barAreaHeight) + labelSpacing + labelHeight;
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
        updateGeometry();
    }
}

QSize WeekChart::sizeHint() const {
    // The preferred width is seven 36 px columns plus six gaps, 312 px; minimumSizeHint lets the
    // width shrink to 0.
    return QSize(7 * 36 + 6 * columnSpacing,
                 rowTop() + int(StatsFigures::barAreaHeight) + labelSpacing + labelHeight);
}

QSize WeekChart::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

QRect WeekChart::columnRect(int index) const {
    const qreal step = columnWidth() + columnSpacing;
    // Each column's hit rect takes half of each neighbouring gap; the first starts at 0 and the
    // last runs to the widget's edge, so the strip has no dead zones. With 38.6 px columns, column
    // 1 spans about 43.6 to 92.1.
    const qreal left = index * step - (index > 0 ? columnSpacing / 2.0 : 0);
    const int count = static_cast<int>(model_.columns().size());
    const qreal right = index + 1 < count ? (index + 1) * step - columnSpacing / 2.0 : width();
    // A QRect built from corner points includes both corners, hence ceil(right) − 1 and height() −
    // 1.
    return QRect(QPoint(int(std::floor(left)), 0), QPoint(int(std::ceil(right)) - 1, height() - 1));
}

QRectF WeekChart::barRect(int index) const {
    const qreal column = columnWidth();
    // The bar is capped at maximumBarWidth, centred in its column and stands on the bottom of the
    // bar area at the model's height.
    const qreal barWidth = std::min<qreal>(column, StatsFigures::maximumBarWidth);
    const qreal height = model_.barHeight(index);
    const qreal left = index * (column + columnSpacing) + (column - barWidth) / 2;
    const qreal bottom = rowTop() + StatsFigures::barAreaHeight;
    return QRectF(left, bottom - height, barWidth, height);
}

void WeekChart::setHovered(std::optional<int> hovered) {
    // Repeated moves within one column return here, so they cause no relayout or repaint.
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    setAccessibleName(caption().value_or(QStringLiteral("Diese Woche")));
    fitHeight();
    update();
}

void WeekChart::mouseMoveEvent(QMouseEvent* event) {
    // A column answers over the whole height, so a caption that appears above
    // the bars cannot push the pointer out of the column it is over.
    const int count = static_cast<int>(model_.columns().size());
    for (int i = 0; i < count; ++i) {
        // Only the pointer's x is tested, at the column's vertical centre.
        if (columnRect(i).contains(event->position().toPoint().x(), columnRect(i).center().y())) {
            setHovered(i); // entering the neighbour replaces the old column
            return;
        }
    }
    if (hovered_)
        setHovered(WeekChartModel::afterLeaving(hovered_, *hovered_));
}

void WeekChart::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(model_.columns().size());
    // With nothing hovered, the keys start from column 0: Right goes to 1, and Left stays at 0.
    const int at = hovered_.value_or(0);
    std::optional<int> to;
    switch (event->key()) {
    case Qt::Key_Left:
        to = std::max(0, at - 1);
        break;
    case Qt::Key_Right:
        to = std::min(count - 1, at + 1);
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = count - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // With no columns nothing is hovered, yet the key is still accepted.
    if (count > 0)
        setHovered(to);
    event->accept();
}

void WeekChart::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (hovered_ || model_.columns().empty())
        return;
    // Today first: the day a user most likely asks about.
    int today = 0;
    for (std::size_t i = 0; i < model_.columns().size(); ++i)
        if (model_.columns()[i].today)
            today = static_cast<int>(i);
    // Without a column marked as today, the first column is taken; if several are marked, the last
    // one wins.
    setHovered(today);
}

void WeekChart::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // While the pointer is over the chart, its hover stays.
    if (!underMouse())
        setHovered(std::nullopt);
}

void WeekChart::leaveEvent(QEvent*) {
    if (hovered_)
        setHovered(WeekChartModel::afterLeaving(hovered_, *hovered_));
}

void WeekChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const auto text = caption()) {
        painter.setFont(Theme::font(12));
        painter.setPen(Theme::secondary());
        painter.drawText(QRectF(0, 0, width(), captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(*text, Qt::ElideRight, width()));
    }
    const int count = static_cast<int>(model_.columns().size());
    const qreal column = columnWidth();
    const qreal labelTop = rowTop() + StatsFigures::barAreaHeight + labelSpacing;
    for (int i = 0; i < count; ++i) {
        const QRectF bar = barRect(i);
        if (bar.height() > 0) {
            QColor fill = Theme::accent();
            // The accent's alpha is scaled by the model's opacity for this column under the
            // current hover.
            fill.setAlphaF(fill.alphaF() * float(model_.opacity(i, hovered_)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawPath(TopRoundedBar::path(bar, StatsFigures::barRadius));
        }
        const bool today = model_.columns()[std::size_t(i)].today;
        painter.setFont(Theme::font(11, today ? QFont::Bold : QFont::Normal));
        painter.setPen(today ? Theme::text() : Theme::secondary());
        painter.drawText(QRectF(i * (column + columnSpacing), labelTop, column, labelHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter, model_.weekdayLabel(i));
    }
    // The baseline is a 1 px line drawn baselineLift above the bottom.
    painter.fillRect(QRectF(0, height() - baselineLift - 1, width(), 1), Theme::border());
    // The ring shows only after focus came by keyboard, not from a click.
    if (hasFocus() && hovered_ && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QColor ring = Theme::accent();
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring frames the hovered column from 2 px above the bar area down to the bottom,
        // inset 1 px at the sides.
        painter.drawRoundedRect(QRectF(columnRect(*hovered_)).adjusted(1, rowTop() - 2, -1, -1), 5, 5);
    }
}

} // namespace sagwerk
