#pragma once

#include "platform/HotkeyGrabber.h"

#include <map>
#include <vector>

namespace sagwerk::test {

class FakeHotkeyGrabber final : public HotkeyGrabber {
public:
    struct Grab {
        int keyCode;
        int modifiers;
        std::function<void()> onPressed;
    };

    HotkeyGrab grab(int keyCode, int modifiers, std::function<void()> onPressed) override {
        if (forwardTo)
            return forwardTo->grab(keyCode, modifiers, std::move(onPressed));
        if (failWith != 0)
            return {0, failWith};
        const int id = nextId++;
        grabs[id] = {keyCode, modifiers, std::move(onPressed)};
        return {id, 0};
    }
    void release(int id) override {
        if (forwardTo) {
            forwardTo->release(id);
            return;
        }
        released.push_back(id);
        grabs.erase(id);
    }

    bool isHeld(int id) override {
        if (forwardTo)
            return forwardTo->isHeld(id);
        return combinationHeld && grabs.count(id) != 0;
    }

    bool holds(int keyCode, int modifiers) const {
        for (const auto& [id, g] : grabs)
            if (g.keyCode == keyCode && g.modifiers == modifiers)
                return true;
        return false;
    }

    // The user presses a grabbed combination; false when nothing holds it.
    bool press(int keyCode, int modifiers) {
        for (auto& [id, g] : grabs) {
            if (g.keyCode == keyCode && g.modifiers == modifiers) {
                g.onPressed();
                return true;
            }
        }
        return false;
    }

    bool combinationHeld = false; // the user's hand is still on a grabbed combination
    // The shared hot keys keep the grabber they found first: a test of the
    // real one reaches it through the fake they may hold.
    HotkeyGrabber* forwardTo = nullptr;
    int failWith = 0; // a status other than 0 makes every grab fail
    int nextId = 1;
    std::map<int, Grab> grabs;
    std::vector<int> released;
};

} // namespace sagwerk::test
