/*
 * Card paints a rounded card-colour background and stacks rows in a layout with no margins or
 * spacing. A CardOutline child covers the whole card and is raised above every row, so the border
 * is painted last. It is raised after addRow, after each resize, and whenever another child is
 * polished. shapeAround gives a nested row the card's rounded shape in the row's own coordinates,
 * so the row's fill can keep the corners.
 */
#include "windows/theme/Card.h"

#include "windows/theme/Theme.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sagwerk {

namespace {

QRectF shapeRect(const QWidget* widget) {
    // The half-pixel inset centres a 1-px stroke on pixel centres, keeping the outline inside the
    // widget and sharp.
    return QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
}

// The outline lies over the rows, so a row's own fill never hides it.
class CardOutline final : public QWidget {
public:
    explicit CardOutline(QWidget* card)
        : QWidget(card) {
        // Clicks pass through the outline to the rows beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::border(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Theme::roundedRect(shapeRect(this), Card::radius));
    }
};

} // namespace

Card::Card(QWidget* parent)
    : QWidget(parent)
    , rows_(new QVBoxLayout(this))
    , outline_(new CardOutline(this)) {
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

void Card::addRow(QWidget* row) {
    rows_->addWidget(row);
    // The new row would otherwise stack above the outline and hide the border where they overlap.
    outline_->raise();
}

QPainterPath Card::shapeAround(const QWidget* inside) {
    for (const QWidget* up = inside->parentWidget(); up; up = up->parentWidget()) {
        if (const auto* card = qobject_cast<const Card*>(up)) {
            // For a row at (0, 40) inside the card, the path is shifted by (0, -40), so the card's
            // top corners fall 40 px above the row's origin.
            const QPoint offset = inside->mapTo(card, QPoint(0, 0));
            return Theme::roundedRect(shapeRect(card), radius).translated(-offset);
        }
    }
    // No Card ancestor: plain rectangle of the widget.
    QPainterPath path;
    path.addRect(inside->rect());
    return path;
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::card());
    painter.drawPath(Theme::roundedRect(shapeRect(this), radius));
}

void Card::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The outline always spans the card's full current size.
    outline_->setGeometry(rect());
    outline_->raise();
}

void Card::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Rows added through rows() directly also go under the outline.
    if (event->type() == QEvent::ChildPolished && outline_ && event->child() != outline_)
        outline_->raise();
}

} // namespace sagwerk
