#pragma once

#include "tools/ControlSheets.h"

#include <vector>

namespace sagwerk::render {

// The setup assistant's whole window at every step (with a speech model
// installed), and the speech-model step once more with none installed, where
// "Weiter" is held back.
std::vector<ControlSheet> setupSheets();

} // namespace sagwerk::render
