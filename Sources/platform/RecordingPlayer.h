#pragma once

#include <QString>

namespace sagwerk {

// Plays a kept recording through the sound server, one at a time.
class RecordingPlayer {
public:
    virtual ~RecordingPlayer() = default;

    // Stops what plays and starts `path`; false (and silence) when the file
    // cannot be played.
    virtual bool play(const QString& path) = 0;
    virtual void stop() = 0;
};

} // namespace sagwerk
