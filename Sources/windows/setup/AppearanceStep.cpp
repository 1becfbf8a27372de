/*
 * Builds the appearance step: the header for index 2, then a new AppearancePicker below it.
 */
#include "windows/setup/AppearanceStep.h"

#include "windows/controls/AppearancePicker.h"

namespace sagwerk {

AppearanceStep::AppearanceStep(QWidget* parent)
    : SetupStep(0, parent)
    , picker_(new AppearancePicker) {
    addHeader(2);
    add(picker_);
}

} // namespace sagwerk
