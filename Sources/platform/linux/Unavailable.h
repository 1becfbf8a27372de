#pragma once

// The seams whose desktop backends are not in this build: each says "not
// available", which the program handles as it handles a missing permission.

#include "platform/HotkeyGrabber.h"
#include "platform/SoundPlayer.h"

namespace sagwerk {

class NoHotkeyGrabber final : public HotkeyGrabber {
public:
    int grab(int, int, std::function<void()>) override { return -1; }
    void release(int) override {}
};

class NoSoundPlayer final : public SoundPlayer {
public:
    bool play(const QString&, double) override { return false; }
};

} // namespace sagwerk
