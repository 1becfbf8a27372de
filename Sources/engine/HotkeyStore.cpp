#include "engine/HotkeyStore.h"

namespace sagwerk {

HotkeyStore::HotkeyStore()
    : keyCode_(UserDefaults::standard().value(keyCodeSetting)) {}

HotkeyStore& HotkeyStore::shared() {
    static HotkeyStore store;
    return store;
}

void HotkeyStore::setKeyCode(std::int64_t keyCode) {
    keyCode_ = keyCode;
    emit keyCodeChanged();
    UserDefaults::standard().set(keyCodeSetting.key, keyCode);
}

void HotkeyStore::setCapturing(bool capturing) {
    if (isCapturing_ == capturing)
        return;
    isCapturing_ = capturing;
    emit capturingChanged();
}

} // namespace sagwerk
