#pragma once

// The seams whose desktop backends are not in this build: each says "not
// available", which the program handles as it handles a missing permission.

#include "platform/Clipboard.h"
#include "platform/FocusProbe.h"
#include "platform/HotkeyGrabber.h"
#include "platform/KeyListener.h"
#include "platform/SoundPlayer.h"

#include <QApplication>

namespace sagwerk {

class NoKeyListener final : public KeyListener {
public:
    bool install(std::function<void(const KeyEvent&)>) override { return false; }
    bool isInstalled() const override { return false; }
};

class NoInputState final : public InputState {
public:
    bool otherInputDown(std::int64_t) const override { return false; }
};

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
