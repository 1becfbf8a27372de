/*
 * Shows the logo mark at height 34, left-aligned, above the step's header.
 */
#include "windows/setup/WelcomeStep.h"

#include "windows/theme/LogoMark.h"

namespace sagwerk {

WelcomeStep::WelcomeStep(QWidget* parent)
    : SetupStep(18, parent) {
    add(new LogoMark(logoHeight), Qt::AlignLeft);
    addHeader(0);
}

} // namespace sagwerk
