#include "windows/setup/LLMStep.h"

#include "windows/controls/LLMModelList.h"

#include <QVBoxLayout>

namespace sagwerk {

LLMStep::LLMStep(QWidget* parent)
    : SetupStep(0, parent)
    , list_(new LLMModelList) {
    addHeader(5);
    column()->addWidget(list_);
}

} // namespace sagwerk
