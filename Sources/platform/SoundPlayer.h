#pragma once

#include <QString>

namespace sagwerk {

// Plays a short cue file. A cue that is still playing restarts.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // False when the sound cannot be loaded.
    virtual bool play(const QString& name, double volume) = 0;
};

} // namespace sagwerk
