/*
 * Accent variant of FilledButtonStyle: one shared instance parented to the application object,
 * helpers that route buttons through applyTo, and the accent background that the base drawControl
 * paints beneath the label.
 */
#include "windows/theme/AccentButtonStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace sagwerk {

AccentButtonStyle* AccentButtonStyle::shared() {
    // QPointer turns null if the instance is destroyed, so the next call makes a new one instead
    // of returning a dangling pointer.
    static QPointer<AccentButtonStyle> style;
    if (!style) {
        style = new AccentButtonStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

void AccentButtonStyle::apply(QPushButton* button) {
    shared()->applyTo(button);
}

QPushButton* AccentButtonStyle::button(const QString& text, std::optional<Symbol> symbol, QWidget* parent) {
    auto* result = new QPushButton(text, parent);
    if (symbol)
        result->setIcon(symbol->icon(ink()));
    apply(result);
    return result;
}

void AccentButtonStyle::paintBackground(QPainter& painter, const QRectF& rect, bool pressed) const {
    QColor fill = Theme::accent();
    // Pressed draws the accent at 0.8 opacity; otherwise it is fully opaque.
    fill.setAlphaF(pressed ? 0.8f : 1.0f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(Theme::roundedRect(rect, radius));
}

} // namespace sagwerk
