#pragma once

#include "windows/theme/Theme.h"

#include <QProxyStyle>

class QPushButton;

namespace sagwerk {

// What the accent and the ghost button styles share: a label (text with an
// optional symbol) in a 13-pt font, padded 14 × 8, on a rounded rectangle of
// radius 10. The buttons stay real QPushButtons (focus, Space and Return,
// accessibility); only their drawing and size come from here.
class FilledButtonStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int paddingX = 14;
    static constexpr int paddingY = 8;
    static constexpr qreal radius = 10;
    static constexpr int fontSize = 13;
    static constexpr int iconSpacing = 6;

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

protected:
    virtual QFont::Weight weight() const = 0;
    virtual ThemeColor labelColour() const = 0;
    virtual void paintBackground(QPainter& painter, const QRectF& rect, bool pressed) const = 0;

    // Gives `button` this style, its font and, for `symbol`, an icon in the
    // label's colour.
    void applyTo(QPushButton* button);

private:
    void setLook(QPushButton* button) const;
};

} // namespace sagwerk
