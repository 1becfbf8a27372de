/*
 * Stacks a step's title over its text in a column, both wrapping, and marks the title as a heading
 * for assistive technology.
 */
#include "windows/setup/StepHeader.h"

#include "windows/Accessible.h"
#include "windows/theme/ThemeLabel.h"

#include <QVBoxLayout>

namespace sagwerk {

StepHeader::StepHeader(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent)
    , title_(new ThemeLabel(title, 24, QFont::Bold, Theme::Tone::text))
    , text_(new ThemeLabel(text, 13, QFont::Normal, Theme::Tone::secondary)) {
    Accessible::setRole(title_, QAccessible::Heading);
    title_->setWordWrap(true);
    text_->setWordWrap(true);
    auto* column = new QVBoxLayout(this);
    // The bottom margin of spaceBelow separates the header from the rows the step adds after it.
    column->setContentsMargins(0, 0, 0, spaceBelow);
    column->setSpacing(6);
    column->addWidget(title_);
    column->addWidget(text_);
}

} // namespace sagwerk
