#pragma once

#include <QString>
#include <optional>

namespace sagwerk {

// The one recording that plays, shared by every row of the history page.
namespace AudioPlayer {

// Stops what plays; then plays `path` when there is one. A file that
// cannot be played stays silent.
void play(const std::optional<QString>& path);
void stop();

} // namespace AudioPlayer
} // namespace sagwerk
