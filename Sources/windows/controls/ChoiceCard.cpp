/*
 * A checkable button that lays out a caller-supplied preview over a title label and paints its own
 * rounded background, border and focus ring. Because nextCheckState does nothing, setSelected is
 * the only way the checked state changes; it also switches the title's weight. A click runs the
 * stored action, which in AppearancePicker calls back into setSelected through choose.
 */
#include "windows/controls/ChoiceCard.h"

#include "windows/Accessible.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace sagwerk {

ChoiceCard::ChoiceCard(const QString& title, bool selected, QSize previewSize, std::function<void()> action,
                       QWidget* preview, QWidget* parent)
    : QAbstractButton(parent)
    , title_(new ThemeLabel(title, 13))
    , action_(std::move(action)) {
    setText(title);
    setCheckable(true);
    Accessible::setRole(this, QAccessible::RadioButton);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    // The card reparents the preview, taking ownership of it, and fixes its size.
    preview->setParent(this);
    preview->setFixedSize(previewSize);
    layout->addWidget(preview, 0, Qt::AlignHCenter);
    title_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    // The whole card takes the pointer.
    for (QWidget* child : {preview, static_cast<QWidget*>(title_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    setSelected(selected);
    // An empty action is allowed; the click then changes nothing, since nextCheckState is empty.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

void ChoiceCard::setSelected(bool selected) {
    setChecked(selected);
    QFont font = Theme::font(13, selected ? QFont::DemiBold : QFont::Normal);
    title_->setFont(font);
    update();
}

void ChoiceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    // The border is 2 wide when selected and 1 otherwise. Insetting by half that width keeps the
    // whole stroke inside the widget.
    const qreal line = selected ? 2 : 1;
    const QRectF shape = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const QPainterPath path = Theme::roundedRect(shape, radius);
    painter.fillPath(path, Theme::card());
    painter.setPen(QPen(selected ? Theme::accent() : Theme::border(), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    // A focused unselected card always gets a ring. A focused selected card gets one only when the
    // window records keyboard focus movement.
    if (hasFocus() && focusPolicy() != Qt::NoFocus &&
        (!selected || window()->testAttribute(Qt::WA_KeyboardFocusChange))) {
        // Inside the selected card's accent border, so a focused chosen card
        // differs from an unfocused one.
        const qreal inset = selected ? 4 : 1;
        QColor ring = Theme::accent();
        ring.setAlphaF(selected ? 0.45f : 0.6f);
        painter.setPen(QPen(ring, 2));
        // The radius shrinks with the inset so the ring follows the border: 12 - 4 + 1 = 9 when
        // selected.
        painter.drawPath(
            Theme::roundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius - inset + 1));
    }
}

} // namespace sagwerk
