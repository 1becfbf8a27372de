/*
 * Gives list rows an edit and a delete button that appear while the pointer is over the row or
 * either button has focus. enterEvent and leaveEvent set hovering_, and the filter on both buttons
 * catches focus in and out. All three then call showButtons, which changes the opacity only when
 * the state flips. paintEvent fills the hover background only while hovering_ is set.
 */
#include "windows/pages/EditableRow.h"

#include "windows/theme/Components.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace sagwerk {

EditableRow::EditableRow(QWidget* parent)
    : QWidget(parent)
    , buttons_(new QWidget)
    , edit_(new IconButton(Symbol("pencil"), QStringLiteral("Bearbeiten"), Theme::Tone::secondary))
    , delete_(new IconButton(Symbol("trash"), QStringLiteral("Löschen"), Theme::Tone::secondary)) {
    auto* pair = new QHBoxLayout(buttons_);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(2);
    pair->addWidget(edit_);
    pair->addWidget(delete_);

    // Transparent rather than hidden: the buttons keep their place and stay
    // reachable from the keyboard; they are just not painted.
    for (IconButton* button : {edit_, delete_}) {
        // Opacity starts at 0 to match buttonsShown_ being false.
        button->setOpacity(0);
        button->installEventFilter(this);
    }
}

void EditableRow::setSubject(const QString& subject) {
    edit_->setAccessibleName(QStringLiteral("Bearbeiten: ") + subject);
    delete_->setAccessibleName(QStringLiteral("Löschen: ") + subject);
}

void EditableRow::showButtons() {
    const bool shown = hovering_ || edit_->hasFocus() || delete_->hasFocus();
    // The opacity is touched only when the state flips; the repaint below always happens, so the
    // hover fill follows hovering_.
    if (shown != buttonsShown_) {
        buttonsShown_ = shown;
        edit_->setOpacity(shown ? 1 : 0);
        delete_->setOpacity(shown ? 1 : 0);
    }
    update();
}

void EditableRow::enterEvent(QEnterEvent*) {
    hovering_ = true;
    showButtons();
}

void EditableRow::leaveEvent(QEvent*) {
    hovering_ = false;
    showButtons();
}

bool EditableRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        showButtons();
    return QWidget::eventFilter(watched, event);
}

void EditableRow::paintEvent(QPaintEvent*) {
    // While the pointer is outside, nothing is painted and the row stays transparent.
    if (!hovering_)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Theme::hover());
}

} // namespace sagwerk
