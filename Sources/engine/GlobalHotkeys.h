#pragma once

#include <functional>
#include <map>
#include <memory>

namespace sagwerk {

class HotkeyGrabber;

// System-wide hot keys: Ctrl+Super+V pastes the last dictation again, Escape
// cancels a dictation (registered only while one runs). Main thread only.
class GlobalHotkeys final {
public:
    enum class Action { pasteLast, cancel };

    // Modifier bits of the combinations.
    static constexpr int command = 0x100;
    static constexpr int shift = 0x200;
    static constexpr int option = 0x800;
    static constexpr int control = 0x1000;

    explicit GlobalHotkeys(HotkeyGrabber& grabber);
    ~GlobalHotkeys();
    GlobalHotkeys(const GlobalHotkeys&) = delete;
    GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

    // Over platform().hotkeys, created on first use.
    static GlobalHotkeys& shared();

    // Replaces an earlier registration of the action. On failure one system-log
    // line, and the action stays unregistered.
    bool registerHotkey(Action action, int keyCode, int modifiers, std::function<void()> handler);
    void unregister(Action action);
    bool isRegistered(Action action) const { return refs_.count(action) != 0; }
    // Whether a key of the action's combination is still down; false when
    // it is not registered.
    bool isHeld(Action action) const;

    static const char* caseName(Action action);

private:
    HotkeyGrabber& grabber_;
    std::map<Action, int> refs_;
    std::map<Action, std::function<void()>> handlers_;
    // Presses already queued hold this weakly.
    std::shared_ptr<GlobalHotkeys*> alive_;
};

} // namespace sagwerk
