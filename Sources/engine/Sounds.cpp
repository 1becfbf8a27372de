#include "engine/Sounds.h"

#include "platform/Platform.h"
#include "platform/SoundPlayer.h"

namespace sagwerk::Sounds {

namespace {
constexpr double volume = 0.35;
}

bool enabled() {
    return UserDefaults::standard().value(enabledSetting);
}

void play(Cue cue) {
    if (!enabled())
        return;
    // The player keeps loaded cues and restarts one that is still playing.
    if (auto* player = platform().sounds)
        player->play(QLatin1String(soundName(cue)), volume);
}

const char* soundName(Cue cue) {
    switch (cue) {
    case Cue::start:
        return "Tink";
    case Cue::stop:
        return "Pop";
    case Cue::cancel:
        return "Bottle";
    }
    return "";
}

} // namespace sagwerk::Sounds
