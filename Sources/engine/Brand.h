#pragma once

#include "platform/UiTypes.h"

#include <QColor>
#include <QIcon>

namespace sagwerk::Brand {

// The program's accent colour, a violet.
QColor accent();

// The five-bar status image of the state. Idle and processing are drawn in
// `templateColour` (the panel's text colour), recording in the accent; error
// is the warning symbol, also in `templateColour`.
QIcon menuBarImage(DictationState state, const QColor& templateColour);

} // namespace sagwerk::Brand
