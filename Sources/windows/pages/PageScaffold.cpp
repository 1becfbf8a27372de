/*
 * Builds a borderless scroll area that scrolls only vertically, with a single content widget and
 * one vertical stack. The viewport and content paint nothing themselves, so paintEvent fills the
 * viewport with the theme background behind everything.
 */
#include "windows/pages/PageScaffold.h"

#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace sagwerk {

PageScaffold::PageScaffold(int spacing, QWidget* parent)
    : QScrollArea(parent)
    , content_(new QWidget)
    , stack_(new QVBoxLayout(content_)) {
    setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's width, so rows wrap to fit and the horizontal bar
    // can stay off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page background shows through the content.
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    stack_->setContentsMargins(36, 44, 36, 36);
    stack_->setSpacing(spacing);
    // Top alignment keeps a short page at the top instead of spreading it over the height.
    stack_->setAlignment(Qt::AlignTop);
    setWidget(content_);
}

QWidget* PageScaffold::caption(const QString& title) {
    auto* label = new ThemeLabel(title.toUpper(), 12, QFont::DemiBold, Theme::Tone::secondary);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    return label;
}

// Repaints the whole viewport rect on each paint, because neither the viewport nor the content
// fills its own background.
void PageScaffold::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Theme::background());
}

} // namespace sagwerk
