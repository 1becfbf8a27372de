/*
 * A shared proxy style gives QLineEdits the field look. polish sets the font and text margins.
 * drawPrimitive suppresses the frame and paints a rounded card-colour panel with a border outline,
 * or an accent outline while focused. subElementRect and sizeFromContents drop Qt's own insets, so
 * the text margins are the only padding. field() applies the style and an accessibility hook.
 * textArea readies a QPlainTextEdit to sit transparently inside a FieldFrame, which paints the
 * same shape and repaints when focus enters or leaves it.
 */
#include "windows/theme/FieldStyle.h"

#include "windows/Accessible.h"
#include "windows/theme/SlimScrollBar.h"
#include "windows/theme/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyleOption>

namespace sagwerk {

FieldStyle* FieldStyle::shared() {
    // QPointer lets a destroyed instance be recreated instead of returned dangling.
    static QPointer<FieldStyle> style;
    if (!style) {
        style = new FieldStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

void FieldStyle::apply(QLineEdit* edit) {
    edit->setStyle(shared());
    // Polishing directly sets the font and margins now, instead of only when the widget is first
    // polished.
    shared()->polish(edit);
}

QLineEdit* field(QLineEdit* edit) {
    FieldStyle::apply(edit);
    Accessible::sayFocusBeforeSelection(edit);
    return edit;
}

QPlainTextEdit* textArea(QPlainTextEdit* edit, const QString& accessibleName) {
    edit->setFrameShape(QFrame::NoFrame);
    edit->setFont(Theme::font(FieldStyle::fontSize));
    edit->setAccessibleName(accessibleName);
    // Tab moves focus to the next widget instead of inserting a tab character.
    edit->setTabChangesFocus(true);
    // No style sheet: it would pin the palette (the placeholder's colour)
    // to the appearance at hand and miss a later switch.
    edit->setBackgroundVisible(false);
    // With no viewport fill, the surrounding FieldFrame's card colour shows through.
    edit->viewport()->setAutoFillBackground(false);
    edit->setVerticalScrollBar(new SlimScrollBar);
    return edit;
}

void FieldStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setFont(Theme::font(fontSize));
        edit->setFrame(true);
        // The 12 × 9 padding is applied as text margins on all four sides.
        edit->setTextMargins(paddingX, paddingY, paddingX, paddingY);
    }
}

void FieldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    // No frame: the panel below draws the outline itself.
    if (element == PE_FrameLineEdit)
        return;
    if (element != PE_PanelLineEdit) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape =
        Theme::roundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), radius);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Theme::card());
    painter->drawPath(shape);
    // The focused field's outline in the accent.
    const bool focused = option->state & State_HasFocus;
    // Focused fields get a 1.5-px accent pen; all other states get a 1-px border pen.
    painter->setPen(focused ? QPen(Theme::accent(), 1.5) : QPen(Theme::border(), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(shape);
    painter->restore();
}

QRect FieldStyle::subElementRect(SubElement element, const QStyleOption* option,
                                 const QWidget* widget) const {
    // The text margins are the whole padding: no frame inset on top of them.
    if (element == SE_LineEditContents)
        return option->rect;
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize FieldStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
    // QLineEdit adds one pixel above and below the text; the padding is ours.
    if (type == CT_LineEdit)
        return QSize(size.width(), size.height() - 2);
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

FieldFrame::FieldFrame(QWidget* parent)
    : QWidget(parent) {
    // Outlined in the accent while the editor inside has the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // A repaint happens only when focus leaves or enters a widget inside this frame; either
        // argument may be null.
        if ((old && isAncestorOf(old)) || (now && isAncestorOf(now)))
            update();
    });
}

void FieldFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QWidget* focus = QApplication::focusWidget();
    // Focus is read at paint time, so no focus state is stored between repaints.
    const bool focused = focus && isAncestorOf(focus);
    painter.setPen(focused ? QPen(Theme::accent(), 1.5) : QPen(Theme::border(), 1));
    painter.setBrush(Theme::card());
    painter.drawPath(Theme::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), FieldStyle::radius));
}

} // namespace sagwerk
