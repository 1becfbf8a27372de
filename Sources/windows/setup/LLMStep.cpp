/*
 * Builds the smoothing step: the header for index 5 over a new LLMModelList.
 */
#include "windows/setup/LLMStep.h"

#include "windows/controls/LLMModelList.h"

namespace sagwerk {

LLMStep::LLMStep(QWidget* parent)
    : SetupStep(0, parent)
    , list_(new LLMModelList) {
    addHeader(5);
    add(list_);
}

} // namespace sagwerk
