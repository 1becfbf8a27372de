/*
 * Builds a header row. A left column holds the title over the subtitle and takes all spare width.
 * An optional trailing widget sits at the right, and both are aligned to the top. The layouts
 * reparent both labels and the trailing widget to this header.
 */
#include "windows/theme/PageHeader.h"

#include "windows/Accessible.h"
#include "windows/theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sagwerk {

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , title_(new ThemeLabel(title, 26, QFont::Bold, Theme::Tone::text))
    , subtitle_(new ThemeLabel(subtitle, 13, QFont::Normal, Theme::Tone::secondary)) {
    // Gives the title the heading role for assistive technologies.
    Accessible::setRole(title_, QAccessible::Heading);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    // The subtitle wraps where the window is narrow, beside the trailing button.
    subtitle_->setWordWrap(true);
    texts->addWidget(subtitle_);
    // Stretch 1 gives the text column every extra pixel, pushing the trailing widget to the right
    // edge.
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignTop);
    // With a null trailing widget the row holds only the text column.
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignTop);
}

} // namespace sagwerk
