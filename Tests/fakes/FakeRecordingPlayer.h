/*
 * A recording player that logs every requested path, fails on paths listed in unplayable and keeps
 * the path playing now.
 */
#pragma once

#include "platform/RecordingPlayer.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace sagwerk::test {

// Keeps what would play now; `unplayable` files stay silent.
class FakeRecordingPlayer final : public RecordingPlayer {
public:
    bool play(const QString& path) override {
        // Stops the current file first, so switching counts a stop, and an unplayable file still
        // ends the previous one.
        stop();
        started.push_back(path);
        if (unplayable.contains(path))
            return false;
        playing = path;
        return true;
    }
    void stop() override {
        if (playing)
            ++stops;
        playing.reset();
    }

    std::optional<QString> playing;
    std::vector<QString> started;
    int stops = 0;
    QStringList unplayable;
};

} // namespace sagwerk::test
