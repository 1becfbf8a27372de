/*
 * A 1-px-high, horizontally expanding widget that fills itself with the border colour.
 */
#include "windows/theme/Divider.h"

#include "windows/theme/Theme.h"

#include <QPainter>

namespace sagwerk {

Divider::Divider(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::border());
}

} // namespace sagwerk
