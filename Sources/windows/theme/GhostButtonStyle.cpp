/*
 * Ghost variant of FilledButtonStyle: one shared instance parented to the application object,
 * helpers that route buttons through applyTo, and a background of card colour, or hover grey while
 * pressed, with a border outline. A symbol's icon is tinted in the text tone, like the label.
 */
#include "windows/theme/GhostButtonStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace sagwerk {

GhostButtonStyle* GhostButtonStyle::shared() {
    // QPointer turns null if the instance is destroyed, so a new one is made on the next call.
    static QPointer<GhostButtonStyle> style;
    if (!style) {
        style = new GhostButtonStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

void GhostButtonStyle::apply(QPushButton* button) {
    shared()->applyTo(button);
}

QPushButton* GhostButtonStyle::button(const QString& text, std::optional<Symbol> symbol, QWidget* parent) {
    auto* result = new QPushButton(text, parent);
    if (symbol)
        result->setIcon(symbol->icon(ink()));
    apply(result);
    return result;
}

void GhostButtonStyle::paintBackground(QPainter& painter, const QRectF& rect, bool pressed) const {
    const QPainterPath shape = Theme::roundedRect(rect, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pressed ? Theme::hover() : Theme::card());
    painter.drawPath(shape);
    // The outline is stroked after the fill so the fill never covers it.
    painter.setPen(QPen(Theme::border(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace sagwerk
