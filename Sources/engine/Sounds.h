#pragma once

#include "stores/UserDefaults.h"

namespace sagwerk::Sounds {

enum class Cue { start, stop, cancel };

inline constexpr Setting<bool> enabledSetting{"soundsEnabled", true};

// "soundsEnabled", true when missing or not a Bool.
bool enabled();

// Plays the cue at volume 0.35 unless sounds are off; a missing sound is silent.
void play(Cue cue);

// The cue's sound file name ("Tink", "Pop", "Bottle").
const char* soundName(Cue cue);

} // namespace sagwerk::Sounds
