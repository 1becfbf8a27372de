#pragma once

#include "platform/FocusProbe.h"

#include <set>

namespace sagwerk::FocusInspector {

enum class Result { text, notText, unknown };

const std::set<FocusRole>& textRoles();
const std::set<FocusRole>& nonTextRoles();

// Whether the element with the keyboard focus takes text. In the program's
// own windows only a text field of ours does: anything else there is notText.
Result check();

} // namespace sagwerk::FocusInspector
