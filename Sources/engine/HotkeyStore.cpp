#include "engine/HotkeyStore.h"

namespace {
// Both paths report one press within moments; a press later than this is a new one.
constexpr double takenPressWindow = 1.0;
} // namespace

namespace sagwerk {

HotkeyStore::HotkeyStore()
    : keyCode_(UserDefaults::standard().value(keyCodeSetting)) {}

HotkeyStore& HotkeyStore::shared() {
    static HotkeyStore store;
    return store;
}

void HotkeyStore::setKeyCode(std::int64_t keyCode) {
    keyCode_ = keyCode;
    // Stored before it is published, so a key set by an observer in turn is the one kept.
    UserDefaults::standard().set(keyCodeSetting.key, keyCode);
    emit keyCodeChanged();
}

void HotkeyStore::setCapturing(bool capturing) {
    if (isCapturing_ == capturing)
        return;
    isCapturing_ = capturing;
    // Listening anew: an earlier take is over.
    if (capturing)
        taken_.reset();
    emit capturingChanged();
}

void HotkeyStore::notePressTaken(std::int64_t keyCode, double time) {
    taken_ = TakenPress{keyCode, time, false};
}

bool HotkeyStore::reachesGestures(std::int64_t keyCode, bool pressed, double time) {
    if (isCapturing_)
        return false;
    if (!taken_ || taken_->keyCode != keyCode)
        return true;
    if (pressed) {
        // The taken press happened before the take; a press made after it is
        // a new one, however soon (a tap the watcher heard whole before the
        // take leaves the mark waiting for a press that never comes).
        if (taken_->pressSeen || time > taken_->time || time < taken_->time - takenPressWindow) {
            taken_.reset();
            return true;
        }
        taken_->pressSeen = true;
        return false;
    }
    // The taken press's release, whether or not its press got here first.
    taken_.reset();
    return false;
}

} // namespace sagwerk
