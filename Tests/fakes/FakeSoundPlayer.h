/*
 * A sound player that plays nothing: each play call records the name and volume and always reports
 * success.
 */
#pragma once

#include "platform/SoundPlayer.h"

#include <vector>

namespace sagwerk::test {

class FakeSoundPlayer final : public SoundPlayer {
public:
    bool play(const QString& name, double volume) override {
        played.push_back(name);
        lastVolume = volume;
        return true;
    }

    std::vector<QString> played;
    double lastVolume = 0;
};

} // namespace sagwerk::test
