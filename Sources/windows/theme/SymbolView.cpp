/*
 * A widget that paints one Symbol, centred in whatever size it is given, in a ThemeColor resolved
 * at each paint. Its preferred size is the symbol box for pixelSize_, and each setter stores its
 * value and repaints.
 */
#include "windows/theme/SymbolView.h"

#include "windows/Accessible.h"

#include <QPainter>

namespace sagwerk {

SymbolView::SymbolView(Symbol symbol, int pixelSize, ThemeColor colour, QWidget* parent)
    : QWidget(parent)
    , symbol_(symbol)
    , pixelSize_(pixelSize)
    , colour_(std::move(colour)) {
    // A fixed policy makes layouts hold the widget at sizeHint unless a fixed size is set on it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Accessible::setRole(this, QAccessible::Graphic);
}

void SymbolView::setSymbol(Symbol symbol) {
    symbol_ = symbol;
    update();
}

void SymbolView::setColour(ThemeColor colour) {
    colour_ = std::move(colour);
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = Symbol::boxFor(pixelSize_);
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int side = Symbol::boxFor(pixelSize_);
    // Example: pixel size 12 gives a 14-pixel box, which in a 20 × 20 widget starts at (3, 3).
    const QRectF box(QPointF(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0), QSizeF(side, side));
    symbol_.paint(painter, box, colour_.resolve());
}

} // namespace sagwerk
