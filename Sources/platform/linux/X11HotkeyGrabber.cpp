#include "platform/linux/X11HotkeyGrabber.h"

#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XDisplay.h"
#include "platform/linux/XKeyboard.h"
#include "stores/SystemLog.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <vector>

namespace sagwerk {

namespace {

// The program's modifier bits and the X modifiers that stand for them.
constexpr int commandBit = 0x100;
constexpr int shiftBit = 0x200;
constexpr int optionBit = 0x800;
constexpr int controlBit = 0x1000;
constexpr unsigned relevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned xModifiersFor(int modifiers) {
    unsigned x = 0;
    if (modifiers & commandBit)
        x |= Mod4Mask;
    if (modifiers & shiftBit)
        x |= ShiftMask;
    if (modifiers & optionBit)
        x |= Mod1Mask;
    if (modifiers & controlBit)
        x |= ControlMask;
    return x;
}

// Errors of our connection are noted, not fatal; every other display's go to
// the handler that was there before. Xlib's handler is process-wide and runs
// on the thread that made the request: ours are all made on the main thread.
Display* ownDisplay = nullptr;
int firstError = 0;
XErrorHandler previousHandler = nullptr;

int noteError(Display* display, XErrorEvent* event) {
    if (display == ownDisplay) {
        if (firstError == 0)
            firstError = event->error_code;
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

// The modifier bit Num Lock sets in this keymap; 0 when it has none.
unsigned numLockMask(Display* display) {
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i)
            if (map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

} // namespace

struct X11HotkeyGrabber::Connection {
    Display* display = nullptr;
    int xkbEventBase = -1;
    int xinputOpcode = -1;
    unsigned numLock = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Connection() {
        notifier.reset(); // before its socket closes
        if (!display)
            return;
        // Its grabs go with it; on a display that is gone there are none.
        XDisplay::close(display);
        ownDisplay = nullptr;
        // Hand the process-wide handler back, unless someone replaced ours meanwhile.
        XErrorHandler current = XSetErrorHandler(previousHandler);
        if (current != &noteError)
            XSetErrorHandler(current);
    }

    std::vector<unsigned> lockVariants() const {
        std::vector<unsigned> variants{0, LockMask};
        if (numLock != 0) {
            variants.push_back(numLock);
            variants.push_back(numLock | LockMask);
        }
        return variants;
    }
};

X11HotkeyGrabber::X11HotkeyGrabber() = default;

X11HotkeyGrabber::~X11HotkeyGrabber() {
    // Closing the connection drops its grabs with it.
    connection_.reset();
}

bool X11HotkeyGrabber::connect() {
    if (connection_)
        return true;
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    Display* display = connection->display;
    if (!display)
        return false;
    ownDisplay = display;
    previousHandler = XSetErrorHandler(&noteError);

    // Layout switches and keymap changes move the V key.
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &connection->xkbEventBase, &errorBase, &major, &minor)) {
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        // A held key repeats as a release and a press again. The release
        // comes to us while the grab of the press before still holds, and
        // the press after it would count as a new one: without these
        // releases only the real one ends the press.
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(display, True, &detectable);
    } else {
        connection->xkbEventBase = -1;
    }
    // A press lets the keyboard go at once, so its release reaches another
    // window: raw events, which arrive whatever holds the keyboard, tell when
    // the key is up again and a press is a new one rather than a repeat.
    int event = 0, error = 0;
    if (XQueryExtension(display, "XInputExtension", &connection->xinputOpcode, &event, &error)) {
        int xiMajor = 2, xiMinor = 2;
        if (XIQueryVersion(display, &xiMajor, &xiMinor) == Success) {
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawKeyRelease);
            XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
            XISelectEvents(display, XDefaultRootWindow(display), &mask, 1);
        } else {
            connection->xinputOpcode = -1;
        }
    }
    connection->numLock = numLockMask(display);
    XSync(display, False);
    firstError = 0;

    connection->notifier =
        std::make_unique<QSocketNotifier>(XConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, connection->notifier.get(),
                     [this] { readEvents(); });
    connection_ = std::move(connection);
    readEventsLater();
    return true;
}

unsigned X11HotkeyGrabber::xKeyFor(int keyCode) const {
    Display* display = connection_->display;
    constexpr int vKey = 9;
    constexpr int escapeKey = 53;
    if (keyCode == vKey)
        return XKeyboard::keyCodeFor(display, XK_v, 55);
    if (keyCode == escapeKey) {
        const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        return escape ? escape : 9;
    }
    return x11::xKeyCode(keyCode).value_or(0);
}

int X11HotkeyGrabber::grabVariants(unsigned xKey, unsigned xModifiers) {
    Display* display = connection_->display;
    firstError = 0;
    for (unsigned lock : connection_->lockVariants())
        XGrabKey(display, static_cast<int>(xKey), xModifiers | lock, XDefaultRootWindow(display), False,
                 GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    const int status = firstError;
    // All or nothing: the variants we did get go back.
    if (status != 0)
        ungrabVariants(xKey, xModifiers);
    firstError = 0;
    readEventsLater();
    return status;
}

void X11HotkeyGrabber::ungrabVariants(unsigned xKey, unsigned xModifiers) {
    Display* display = connection_->display;
    // Nothing is held on a display that is gone; asking would end the process.
    if (XDisplay::connectionLost(display))
        return;
    for (unsigned lock : connection_->lockVariants())
        XUngrabKey(display, static_cast<int>(xKey), xModifiers | lock, XDefaultRootWindow(display));
    XSync(display, False);
    firstError = 0;
}

HotkeyGrab X11HotkeyGrabber::grab(int keyCode, int modifiers, std::function<void()> onPressed) {
    if (!connect())
        return {0, noDisplay};
    Grab grab{keyCode, modifiers, xKeyFor(keyCode), xModifiersFor(modifiers), std::move(onPressed)};
    if (grab.xKey == 0)
        return {0, BadValue};
    if (const int status = grabVariants(grab.xKey, grab.xModifiers); status != 0)
        return {0, status};
    const int id = nextId_++;
    grabs_.emplace(id, std::move(grab));
    return {id, 0};
}

void X11HotkeyGrabber::release(int id) {
    const auto it = grabs_.find(id);
    if (it == grabs_.end())
        return;
    if (it->second.xKey != 0)
        ungrabVariants(it->second.xKey, it->second.xModifiers);
    grabs_.erase(it);
}

bool X11HotkeyGrabber::isHeld(int id) {
    const auto it = grabs_.find(id);
    if (it == grabs_.end() || !connection_)
        return false;
    Display* display = connection_->display;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const auto isDown = [&](unsigned code) {
        return code != 0 && code < 256 && ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u);
    };
    bool held = isDown(it->second.xKey);
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int modifier = 0; modifier < 8 && !held; ++modifier) {
            if (!(it->second.xModifiers & (1u << modifier)))
                continue;
            for (int i = 0; i < map->max_keypermod && !held; ++i)
                held = isDown(map->modifiermap[modifier * map->max_keypermod + i]);
        }
        XFreeModifiermap(map);
    }
    // The replies may have brought events along.
    readEventsLater();
    return held;
}

// Xlib may have read events into its queue while it waited for a reply; the
// socket then has nothing new to report.
void X11HotkeyGrabber::readEventsLater() {
    QSocketNotifier* notifier = connection_ ? connection_->notifier.get() : nullptr;
    if (notifier)
        QMetaObject::invokeMethod(
            notifier, [this] { readEvents(); }, Qt::QueuedConnection);
}

void X11HotkeyGrabber::readEvents() {
    Display* display = connection_->display;
    bool changed = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            // What the handler does next must reach the focused window.
            XUngrabKeyboard(display, event.xkey.time);
            XFlush(display);
            const unsigned key = event.xkey.keycode;
            if (connection_->xinputOpcode >= 0 && key == heldKey_)
                continue; // the key repeats while held
            heldKey_ = key;
            const unsigned state = event.xkey.state & relevantModifiers;
            std::vector<std::function<void()>> pressed;
            for (const auto& [id, grab] : grabs_)
                if (grab.xKey == key && grab.xModifiers == state)
                    pressed.push_back(grab.onPressed);
            for (const auto& handler : pressed)
                handler();
        } else if (event.type == KeyRelease) {
            // Released before the keyboard was let go: the release came to us.
            if (event.xkey.keycode == heldKey_)
                heldKey_ = 0;
        } else if (event.type == GenericEvent && event.xcookie.extension == connection_->xinputOpcode) {
            if (XGetEventData(display, &event.xcookie)) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                if (event.xcookie.evtype == XI_RawKeyRelease &&
                    static_cast<unsigned>(raw->detail) == heldKey_)
                    heldKey_ = 0;
                XFreeEventData(display, &event.xcookie);
            }
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            changed = true;
        } else if (connection_->xkbEventBase >= 0 && event.type == connection_->xkbEventBase) {
            const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&event);
            changed = changed || xkb->xkb_type == XkbNewKeyboardNotify || xkb->xkb_type == XkbMapNotify ||
                      xkb->xkb_type == XkbStateNotify;
        }
    }
    if (changed)
        keyboardChanged();
}

// The grabs move to the keys the new layout or keymap gives them.
void X11HotkeyGrabber::keyboardChanged() {
    const unsigned oldNumLock = connection_->numLock;
    const unsigned newNumLock = numLockMask(connection_->display);
    for (auto& [id, grab] : grabs_) {
        const unsigned key = xKeyFor(grab.keyCode);
        if (key == grab.xKey && newNumLock == oldNumLock)
            continue;
        connection_->numLock = oldNumLock;
        if (grab.xKey != 0)
            ungrabVariants(grab.xKey, grab.xModifiers);
        connection_->numLock = newNumLock;
        grab.xKey = key;
        if (key == 0)
            continue;
        if (const int status = grabVariants(key, grab.xModifiers); status != 0) {
            grab.xKey = 0;
            SystemLog::write(
                QStringLiteral("sag-werk: Tastenkürzel nach Tastaturwechsel nicht registrierbar (%1)")
                    .arg(status));
        }
    }
    connection_->numLock = newNumLock;
}

} // namespace sagwerk
