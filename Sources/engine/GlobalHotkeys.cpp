/*
 * Registers system-wide key combinations with a HotkeyGrabber and keeps one grab id and one
 * handler per action. A press is deferred through the scheduler and looked up by action only when
 * it runs, through a weak pointer to the registry. Destroying the registry releases every grab it
 * still holds.
 */
#include "engine/GlobalHotkeys.h"

#include "platform/HotkeyGrabber.h"
#include "platform/Platform.h"
#include "stores/Scheduler.h"
#include "stores/SystemLog.h"

namespace sagwerk {

// alive_ is the only strong owner of this pointer, so once the registry is destroyed, queued
// presses fail to lock it and return.
GlobalHotkeys::GlobalHotkeys(HotkeyGrabber& grabber)
    : grabber_(grabber)
    , alive_(std::make_shared<GlobalHotkeys*>(this)) {}

GlobalHotkeys::~GlobalHotkeys() {
    for (const auto& [action, id] : refs_)
        grabber_.release(id);
}

GlobalHotkeys& GlobalHotkeys::shared() {
    static GlobalHotkeys hotkeys(*platform().hotkeys);
    return hotkeys;
}

bool GlobalHotkeys::registerHotkey(Action action, int keyCode, int modifiers, std::function<void()> handler) {
    // The old grab is released before the new one is taken. If the new grab fails, the action is
    // left with no grab and no handler.
    unregister(action);
    // The handler is looked up when the press is handled, not when it arrives:
    // a registration removed in between is not invoked.
    auto onPressed = [weak = std::weak_ptr<GlobalHotkeys*>(alive_), action] {
        platform().scheduler->post([weak, action] {
            auto self = weak.lock();
            if (!self)
                return;
            auto it = (*self)->handlers_.find(action);
            if (it != (*self)->handlers_.end() && it->second)
                it->second();
        });
    };
    const HotkeyGrab grab = grabber_.grab(keyCode, modifiers, std::move(onPressed));
    // The grabber reports success as a positive id; the handler is stored only then.
    if (grab.id > 0) {
        refs_[action] = grab.id;
        handlers_[action] = std::move(handler);
        return true;
    }
    SystemLog::write(QStringLiteral("sag-werk: Tastenkürzel %1 nicht registrierbar (%2)")
                         .arg(QLatin1String(caseName(action)))
                         .arg(grab.status));
    return false;
}

void GlobalHotkeys::unregister(Action action) {
    if (auto it = refs_.find(action); it != refs_.end()) {
        grabber_.release(it->second);
        refs_.erase(it);
    }
    handlers_.erase(action);
}

bool GlobalHotkeys::isHeld(Action action) const {
    const auto it = refs_.find(action);
    return it != refs_.end() && grabber_.isHeld(it->second);
}

const char* GlobalHotkeys::caseName(Action action) {
    switch (action) {
    case Action::pasteLast:
        return "pasteLast";
    case Action::cancel:
        return "cancel";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

} // namespace sagwerk
