#pragma once

#include "windows/theme/Symbol.h"

#include <QPushButton>

namespace sagwerk {

// A square 28 × 28 button showing only a symbol (13 pt, medium) in `tint`; under
// the pointer the symbol turns Theme text on a hover-grey rounded square.
// The tooltip and the accessible name are `help`. Connect to clicked() for
// the action.
//
//     auto* remove = new IconButton(Symbol("trash"), QStringLiteral("Löschen"), Theme::Tone::secondary);
//     connect(remove, &QPushButton::clicked, this, [...] { ... });
class IconButton : public QPushButton {
    Q_OBJECT

public:
    static constexpr int side = 28;
    static constexpr int symbolSize = 13;
    static constexpr qreal radius = 8;

    IconButton(Symbol symbol, const QString& help, ThemeColor tint = Theme::Tone::secondary,
               QWidget* parent = nullptr);

    void setSymbol(Symbol symbol);
    void setHelp(const QString& help);
    bool hovering() const { return hovering_; }
    // Drawn at this opacity; at 0 the button stays in place and focusable but
    // invisible (a toolbar that shows only under the pointer).
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }

    QSize sizeHint() const override { return QSize(side, side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Symbol symbol_;
    ThemeColor tint_;
    bool hovering_ = false;
    qreal opacity_ = 1;
};

} // namespace sagwerk
