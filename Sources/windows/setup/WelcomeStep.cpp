#include "windows/setup/WelcomeStep.h"

#include "windows/theme/LogoMark.h"

#include <QVBoxLayout>

namespace sagwerk {

WelcomeStep::WelcomeStep(QWidget* parent)
    : SetupStep(18, parent) {
    column()->addWidget(new LogoMark(logoHeight), 0, Qt::AlignLeft);
    addHeader(0);
}

} // namespace sagwerk
