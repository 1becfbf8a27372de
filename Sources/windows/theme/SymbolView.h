#pragma once

#include "windows/theme/Symbol.h"

#include <QWidget>

namespace sagwerk {

// A symbol image as a widget: the symbol for text of `pixelSize`, in a colour
// resolved at paint time, centred in its frame (by default the symbol's own
// square; setFixedSize for a larger frame).
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(Symbol symbol, int pixelSize, ThemeColor colour = Theme::Tone::text,
               QWidget* parent = nullptr);

    void setSymbol(Symbol symbol);
    void setColour(ThemeColor colour);
    Symbol symbol() const { return symbol_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    int pixelSize_;
    ThemeColor colour_;
};

} // namespace sagwerk
