#pragma once

#include "windows/theme/Symbol.h"

#include <QWidget>

namespace sagwerk {

class SymbolView;
class ThemeLabel;

// A label made of a symbol and a text, side by side and vertically centred
// (the hints, the permission state, the toast).
//
//     new SymbolLabel(Symbol("hand.tap"), QStringLiteral("Alt rechts halten"), 12, QFont::Normal,
//                     Theme::Tone::secondary);
class SymbolLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 6;

    SymbolLabel(Symbol symbol, const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
                ThemeColor textColour = Theme::Tone::text,
                std::optional<ThemeColor> symbolColour = std::nullopt, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setSymbol(Symbol symbol, ThemeColor colour);
    ThemeLabel* label() const { return label_; }
    SymbolView* symbolView() const { return symbol_; }

private:
    SymbolView* symbol_;
    ThemeLabel* label_;
};

} // namespace sagwerk
