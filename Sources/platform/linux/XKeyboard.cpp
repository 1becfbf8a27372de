#include "platform/linux/XKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace sagwerk::XKeyboard {

unsigned char keyCodeFor(Display* display, unsigned long keysym, unsigned char fallback) {
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        return code ? code : fallback;
    }
    KeyCode found = 0;
    const auto search = [&](int group) {
        for (int code = xkb->min_key_code; code <= xkb->max_key_code && !found; ++code) {
            const auto key = static_cast<KeyCode>(code);
            if (group < XkbKeyNumGroups(xkb, key) && XkbKeyGroupWidth(xkb, key, group) > 0 &&
                XkbKeySymEntry(xkb, key, 0, group) == keysym)
                found = key;
        }
    };
    search(state.group);
    for (int group = 0; group < XkbNumKbdGroups && !found; ++group)
        search(group);
    XkbFreeKeyboard(xkb, 0, True);
    return found ? found : fallback;
}

std::bitset<256> silentKeys(Display* display) {
    std::bitset<256> silent;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd);
    if (!xkb)
        return silent;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const auto key = static_cast<KeyCode>(code);
        if (XkbKeyNumSyms(xkb, key) == 0 && !XkbKeyHasActions(xkb, key))
            silent.set(key);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return silent;
}

} // namespace sagwerk::XKeyboard
