#pragma once

// The seams whose desktop backends are not in this build: each says "not
// available", which the program handles as it handles a missing permission.

#include "platform/Clipboard.h"
#include "platform/FocusProbe.h"
#include "platform/HotkeyGrabber.h"
#include "platform/SoundPlayer.h"

#include <QApplication>

namespace sagwerk {

class NoHotkeyGrabber final : public HotkeyGrabber {
public:
    int grab(int, int, std::function<void()>) override { return -1; }
    void release(int) override {}
};

class NoFocusProbe final : public FocusProbe {
public:
    bool isTrusted() const override { return false; }
    std::optional<FocusedElement> focusedElement() const override { return std::nullopt; }
};

class NoKeySender final : public KeySender {
public:
    void sendPaste() override {}
    void beep() override { QApplication::beep(); }
};

class NoSoundPlayer final : public SoundPlayer {
public:
    bool play(const QString&, double) override { return false; }
};

} // namespace sagwerk
