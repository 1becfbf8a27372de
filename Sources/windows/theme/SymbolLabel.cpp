/*
 * Lays out a SymbolView and a ThemeLabel in one row with no margins and 6-pixel spacing. Both use
 * the same pixelSize, so the symbol's box matches the text. The symbol colour falls back to the
 * text colour when none is given. setText and setSymbol pass straight through to the two children.
 */
#include "windows/theme/SymbolLabel.h"

#include "windows/theme/SymbolView.h"
#include "windows/theme/ThemeLabel.h"

#include <QHBoxLayout>

namespace sagwerk {

SymbolLabel::SymbolLabel(Symbol symbol, const QString& text, int pixelSize, QFont::Weight weight,
                         ThemeColor textColour, std::optional<ThemeColor> symbolColour, QWidget* parent)
    : QWidget(parent)
    , symbol_(new SymbolView(symbol, pixelSize, symbolColour.value_or(textColour)))
    , label_(new ThemeLabel(text, pixelSize, weight, textColour)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    // Stretch 1 gives the label all spare width while the fixed-size symbol keeps its box.
    row->addWidget(label_, 1, Qt::AlignVCenter);
}

void SymbolLabel::setText(const QString& text) {
    label_->setText(text);
}

void SymbolLabel::setSymbol(Symbol symbol, ThemeColor colour) {
    symbol_->setSymbol(symbol);
    symbol_->setColour(std::move(colour));
}

} // namespace sagwerk
