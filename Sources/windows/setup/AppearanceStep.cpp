#include "windows/setup/AppearanceStep.h"

#include "windows/controls/AppearancePicker.h"

#include <QVBoxLayout>

namespace sagwerk {

AppearanceStep::AppearanceStep(QWidget* parent)
    : SetupStep(0, parent)
    , picker_(new AppearancePicker) {
    addHeader(2);
    column()->addWidget(picker_);
}

} // namespace sagwerk
