/*
 * Builds the Wave placement step: the header for index 3 above a new PillPicker.
 */
#include "windows/setup/PillStep.h"

#include "windows/controls/PillPicker.h"

namespace sagwerk {

PillStep::PillStep(QWidget* parent)
    : SetupStep(0, parent)
    , picker_(new PillPicker) {
    addHeader(3);
    add(picker_);
}

} // namespace sagwerk
