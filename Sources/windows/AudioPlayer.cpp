/*
 * Forwards playback to the platform's recording player and does nothing when the platform provides
 * none.
 */
#include "windows/AudioPlayer.h"

#include "platform/Platform.h"
#include "platform/RecordingPlayer.h"

namespace sagwerk::AudioPlayer {

void play(const std::optional<QString>& path) {
    RecordingPlayer* player = platform().recordings;
    if (!player)
        return;
    // Stops first, so a call without a path only silences.
    player->stop();
    if (path)
        player->play(*path);
}

void stop() {
    if (RecordingPlayer* player = platform().recordings)
        player->stop();
}

} // namespace sagwerk::AudioPlayer
