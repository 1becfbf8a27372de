#pragma once

#include "platform/KeyListener.h"
#include "platform/linux/X11KeyCodes.h"

#include <vector>

namespace sagwerk::test {

class FakeKeyListener final : public KeyListener {
public:
    bool install(std::function<void(const KeyEvent&)> callback) override {
        ++installs;
        if (!installResult)
            return false;
        handler = std::move(callback);
        installed = true;
        return true;
    }
    bool isInstalled() const override { return installed; }
    // The X server's numbering: the tests' windows get their keys from the
    // headless desktop, or as X key codes from the unit tests.
    std::int64_t keyCode(std::uint32_t nativeKeyCode) const override {
        return x11::programKeyCode(nativeKeyCode);
    }

    // An event as the backend would deliver it.
    void send(const KeyEvent& event) {
        if (handler)
            handler(event);
    }

    bool installResult = true;
    bool installed = false;
    int installs = 0;
    std::function<void(const KeyEvent&)> handler;
};

class FakeInputState final : public InputState {
public:
    bool otherInputDown(std::int64_t exceptKeyCode) const override {
        asked.push_back(exceptKeyCode);
        return down;
    }

    bool down = false;
    mutable std::vector<std::int64_t> asked;
};

} // namespace sagwerk::test
