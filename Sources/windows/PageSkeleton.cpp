#include "windows/PageSkeleton.h"

#include "windows/theme/SlimScrollBar.h"
#include "windows/theme/ThemeLabel.h"

#include <QVBoxLayout>

namespace sagwerk {

PageSkeleton::PageSkeleton(int spacing, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new SlimScrollBar);
    // The page area's background shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(content);
    stack_->setSpacing(spacing);
    stack_->setContentsMargins(36, 44, 36, 36);
    stack_->setAlignment(Qt::AlignTop);
    setWidget(content);
}

void PageSkeleton::addWidget(QWidget* widget) {
    stack_->addWidget(widget);
}

ThemeLabel* PageSkeleton::sectionCaption(const QString& text, QWidget* parent) {
    auto* caption = new ThemeLabel(text.toUpper(), 12, QFont::DemiBold, Theme::Tone::secondary, parent);
    QFont font = caption->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption->setFont(font);
    caption->setAccessibleName(text);
    return caption;
}

} // namespace sagwerk
