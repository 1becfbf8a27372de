#include "windows/PageSkeleton.h"

#include "windows/Accessible.h"
#include "windows/theme/SlimScrollBar.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace sagwerk {

PageSkeleton::PageSkeleton(int spacing, QWidget* parent)
    : QScrollArea(parent)
    , content_(new QWidget)
    , stack_(new QVBoxLayout(content_)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new SlimScrollBar);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Not a Tab stop of its own: Tab goes from control to control, and the
    // area scrolls the focused one into view.
    setFocusPolicy(Qt::ClickFocus);

    content_->setAutoFillBackground(false);
    stack_->setSpacing(spacing);
    stack_->setContentsMargins(36, 44, 36, 36);
    stack_->setAlignment(Qt::AlignTop);
    setWidget(content_);
    Accessible::setTabRegion(this);
}

void PageSkeleton::addWidget(QWidget* widget) {
    stack_->addWidget(widget);
}

// Shown on its own (as in tests and renders) a page still has its background.
void PageSkeleton::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Theme::background());
}

bool PageSkeleton::focusNextPrevChild(bool next) {
    // At the page's first or last stop the window decides where Tab goes on.
    if (!Accessible::moveFocus(content_, QApplication::focusWidget(), next))
        return QScrollArea::focusNextPrevChild(next);
    if (QWidget* focus = QApplication::focusWidget(); focus && content_->isAncestorOf(focus))
        ensureWidgetVisible(focus);
    return true;
}

ThemeLabel* PageSkeleton::sectionCaption(const QString& text, QWidget* parent) {
    auto* caption = new ThemeLabel(text.toUpper(), 12, QFont::DemiBold, Theme::Tone::secondary, parent);
    QFont font = caption->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption->setFont(font);
    caption->setAccessibleName(text);
    Accessible::setRole(caption, QAccessible::Heading);
    return caption;
}

} // namespace sagwerk
