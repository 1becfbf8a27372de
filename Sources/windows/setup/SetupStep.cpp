/*
 * Builds the column every setup step derives from: a margin-free vertical layout that ends in a
 * stretch, plus an optional StepHeader that addHeader creates from the step's title and text and
 * spokenText reads back.
 */
#include "windows/setup/SetupStep.h"

#include "windows/Accessible.h"
#include "windows/setup/StepContent.h"
#include "windows/setup/StepHeader.h"
#include "windows/theme/ThemeLabel.h"

#include <QVBoxLayout>

namespace sagwerk {

SetupStep::SetupStep(int spacing, QWidget* parent)
    : QWidget(parent)
    , column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
    // The scroll area may be taller than the step: keep the rows together at the top.
    column_->addStretch(1);
}

void SetupStep::add(QWidget* widget, Qt::Alignment alignment) {
    // Inserting before the last item keeps the trailing stretch last. With only the stretch
    // present, count() is 1 and the widget goes to index 0.
    column_->insertWidget(column_->count() - 1, widget, 0, alignment);
}

void SetupStep::addHeader(int index) {
    // std::array::at throws std::out_of_range for an index outside 0 … 7.
    const StepContent::Header& text = StepContent::headers().at(static_cast<std::size_t>(index));
    header_ = new StepHeader(text.title, text.text);
    add(header_);
}

QString SetupStep::spokenText() const {
    if (!header_)
        return {};
    return Accessible::sentences({header_->title()->text(), header_->text()->text()});
}

} // namespace sagwerk
