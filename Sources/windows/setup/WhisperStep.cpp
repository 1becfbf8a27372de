#include "windows/setup/WhisperStep.h"

#include "windows/controls/WhisperModelList.h"

#include <QVBoxLayout>

namespace sagwerk {

WhisperStep::WhisperStep(QWidget* parent)
    : SetupStep(0, parent)
    , list_(new WhisperModelList) {
    addHeader(4);
    column()->addWidget(list_);
}

} // namespace sagwerk
