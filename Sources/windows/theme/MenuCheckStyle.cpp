#include "windows/theme/MenuCheckStyle.h"

#include "windows/theme/Symbol.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

namespace sagwerk {

MenuCheckStyle* MenuCheckStyle::shared() {
    static QPointer<MenuCheckStyle> style;
    if (!style) {
        style = new MenuCheckStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

void MenuCheckStyle::apply(QMenu* menu) {
    menu->setStyle(shared());
}

void MenuCheckStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    // Styles draw a menu entry's check state as a check box (Fusion) or as a
    // bare mark; either way an entry not chosen gets nothing.
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorMenuCheckMark;
    if (!indicator || !qobject_cast<const QMenu*>(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (!(option->state & State_On))
        return;
    const bool selected = option->state & State_Selected;
    const QColor ink = option->palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    Symbol("checkmark").paint(*painter, QRectF(option->rect), ink);
    painter->restore();
}

} // namespace sagwerk
