#include "windows/setup/PillStep.h"

#include "windows/controls/PillPicker.h"

#include <QVBoxLayout>

namespace sagwerk {

PillStep::PillStep(QWidget* parent)
    : SetupStep(0, parent)
    , picker_(new PillPicker) {
    addHeader(3);
    column()->addWidget(picker_);
}

} // namespace sagwerk
