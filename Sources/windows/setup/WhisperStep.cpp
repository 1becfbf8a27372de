/*
 * Puts a WhisperModelList under the header, kept in list_ for list().
 */
#include "windows/setup/WhisperStep.h"

#include "windows/controls/WhisperModelList.h"

namespace sagwerk {

WhisperStep::WhisperStep(QWidget* parent)
    : SetupStep(0, parent)
    , list_(new WhisperModelList) {
    addHeader(4);
    add(list_);
}

} // namespace sagwerk
