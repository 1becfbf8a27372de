/*
 * Base for the accent and ghost button styles. polish and applyTo give a QPushButton the style's
 * font and an icon box matched to it. drawControl replaces the push-button drawing: first the
 * subclass's background, then a focus ring only after keyboard navigation, then icon and text
 * centred as one block. sizeFromContents measures the same icon, spacing and text, and adds the
 * padding. Subclasses supply weight, label colour and background, so both styles share one layout.
 * Other controls and sizes fall through to QProxyStyle unchanged.
 */
#include "windows/theme/FilledButtonStyle.h"

#include "windows/theme/Symbol.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace sagwerk {

void FilledButtonStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (auto* button = qobject_cast<QPushButton*>(widget))
        setLook(button);
}

void FilledButtonStyle::setLook(QPushButton* button) const {
    button->setFont(Theme::font(fontSize, weight()));
    // The icon box is derived from the 13-pt font size, so symbols match the text height.
    const int side = Symbol::boxFor(fontSize);
    button->setIconSize(QSize(side, side));
}

void FilledButtonStyle::applyTo(QPushButton* button) {
    button->setStyle(this);
    // Polishing happens only when the button is first shown; sizes are
    // right before that.
    setLook(button);
}

void FilledButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Other elements, or options that are not button options, get the base drawing.
    if (element != CE_PushButton || !buttonOption) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF rect = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // State_On counts as pressed too, so a checked button keeps the pressed background.
    const bool pressed = option->state & (State_Sunken | State_On);
    paintBackground(*painter, rect, pressed);

    // Keyboard focus: a ring inside the edge, only after keyboard navigation.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
        QColor ring = Theme::accent();
        // A white label means the background is filled with the accent, so the ring turns white to
        // stay visible; otherwise it uses the accent.
        if (labelColour() == ThemeColor(Qt::white))
            ring = Qt::white;
        ring.setAlphaF(0.75f);
        painter->setPen(QPen(ring, 2));
        painter->setBrush(Qt::NoBrush);
        // Inset by 1.5 with the radius reduced by 1.5, the 2-px ring follows the button's curve
        // just inside its edge.
        painter->drawPath(Theme::roundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5));
    }

    // The label: symbol and text, centred together.
    const QColor ink = labelColour().resolve();
    const QFontMetricsF metrics(painter->font());
    const bool hasIcon = !buttonOption->icon.isNull();
    const QSizeF iconSize = hasIcon ? QSizeF(buttonOption->iconSize) : QSizeF();
    const qreal textWidth = metrics.horizontalAdvance(buttonOption->text);
    // Text 60 wide with a 16-px icon: 60 + 16 + 6 = 82, so x starts 41 left of centre. Icon only:
    // text 0, no spacing, total 16.
    const qreal total = textWidth + (hasIcon ? iconSize.width() + (textWidth > 0 ? iconSpacing : 0) : 0);
    qreal x = rect.center().x() - total / 2;
    if (hasIcon) {
        const QRectF iconRect(x, rect.center().y() - iconSize.height() / 2, iconSize.width(),
                              iconSize.height());
        buttonOption->icon.paint(painter, iconRect.toAlignedRect(), Qt::AlignCenter,
                                 (option->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled);
        // The text starts after the icon and the spacing.
        x += iconSize.width() + iconSpacing;
    }
    painter->setPen(ink);
    painter->drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      buttonOption->text);
    painter->restore();
}

QSize FilledButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                          const QWidget* widget) const {
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !buttonOption)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    // The button's own font is measured when there is a widget, the style's font otherwise, so
    // size and drawing agree.
    const QFontMetricsF metrics(widget ? widget->font() : Theme::font(fontSize, weight()));
    const qreal textWidth = metrics.horizontalAdvance(buttonOption->text);
    qreal width = textWidth;
    qreal height = metrics.height();
    if (!buttonOption->icon.isNull()) {
        width += buttonOption->iconSize.width() + (textWidth > 0 ? iconSpacing : 0);
        height = std::max<qreal>(height, buttonOption->iconSize.height());
    }
    // Text 60.2 plus icon 16 and spacing 6 gives 82.2, rounded up to 83, plus 2 × 14 padding: 111
    // wide. The height is the larger of line and icon height plus 2 × 8.
    return QSize(static_cast<int>(std::ceil(width)) + 2 * paddingX,
                 static_cast<int>(std::ceil(height)) + 2 * paddingY);
}

} // namespace sagwerk
