#include "platform/linux/XTestKeySender.h"

#include "platform/linux/AtspiFocusProbe.h"
#include "platform/linux/OwnKeyEvents.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XDisplay.h"
#include "platform/linux/XKeyboard.h"

#include <QSet>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bitset>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace sagwerk {

namespace {

// Keys whose state a release can change beyond the key itself: lifting them
// could unlock Caps Lock or switch the layout.
bool togglesState(KeySym keysym) {
    switch (keysym) {
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_Scroll_Lock:
    case XK_ISO_Lock:
    case XK_ISO_Level3_Lock:
    case XK_ISO_Level5_Lock:
    case XK_ISO_Group_Lock:
    case XK_ISO_Next_Group:
    case XK_ISO_Prev_Group:
    case XK_ISO_First_Group:
    case XK_ISO_Last_Group:
        return true;
    default:
        return false;
    }
}

// The keys down on the core keyboard that would spoil the paste: every
// modifier but the lock keys, and the paste key itself (the server drops a
// press of a key that is already down).
std::vector<KeyCode> keysInTheWay(Display* display, KeyCode pasteKey) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const auto isDown = [&](KeyCode code) { return (keys[code / 8] >> (code % 8)) & 1; };
    std::vector<KeyCode> held;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map) {
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[i];
            if (code == 0 || !isDown(code) || togglesState(XkbKeycodeToKeysym(display, code, 0, 0)))
                continue;
            if (std::find(held.begin(), held.end(), code) == held.end())
                held.push_back(code);
        }
        XFreeModifiermap(map);
    }
    if (pasteKey != 0 && isDown(pasteKey) && std::find(held.begin(), held.end(), pasteKey) == held.end())
        held.push_back(pasteKey);
    return held;
}

double monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Injects one key event and notes it as ours for the key listener.
void key(Display* display, KeyCode code, bool down) {
    if (code == 0)
        return;
    OwnKeyEvents::shared().injected(code, down, monotonicNow());
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

// The key of the first keysym the layout has; 0 when it has none.
KeyCode keyOf(Display* display, std::initializer_list<KeySym> keysyms) {
    for (const KeySym keysym : keysyms)
        if (const KeyCode code = XKeysymToKeycode(display, keysym))
            return code;
    return 0;
}

// A key without symbol or action that is none of the program's own keys (a
// keymap may leave F13–F20 without symbols, and a physical one is still an
// activation key). From the bottom, above the lowest key code, which some
// programs take for none: tools that type through a borrowed key (xdotool)
// take free keys from the top.
KeyCode neutralKeyOf(Display* display) {
    const std::bitset<256> silent = XKeyboard::silentKeys(display);
    for (unsigned code = 9; code < silent.size(); ++code)
        if (silent.test(code) && x11::programKeyCode(code) >= x11::unlistedBase)
            return static_cast<KeyCode>(code);
    return 0;
}

} // namespace

XTestKeySender::XTestKeySender(const AtspiFocusProbe* focus)
    : x_(std::make_unique<XDisplay>())
    , focus_(focus) {}

XTestKeySender::~XTestKeySender() = default;

std::optional<PasteKeys> XTestKeySender::pasteKeysOfClass(const QStringList& windowClass) {
    // Instance and class names as the programs set them, lower case. These
    // paste only with Shift+Insert as they come: the terminals the primary
    // selection (Ctrl+Shift+V reaches the program inside as ^V), gvim the
    // primary selection too (Ctrl+V inserts the next key literally or starts
    // a block selection), Emacs the clipboard (Ctrl+V scrolls).
    static const QSet<QString> shiftInsert{
        QStringLiteral("xterm"), QStringLiteral("uxterm"),       QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),  QStringLiteral("rxvt-unicode"), QStringLiteral("mlterm"),
        QStringLiteral("eterm"), QStringLiteral("aterm"),        QStringLiteral("emacs"),
        QStringLiteral("gvim"),
    };
    static const QSet<QString> controlShiftV{
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.terminal"),
        QStringLiteral("kgx"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("ptyxis"),
        QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"),
        QStringLiteral("yakuake"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminator"),
        QStringLiteral("tilix"),
        QStringLiteral("com.gexperts.tilix"),
        QStringLiteral("guake"),
        QStringLiteral("tilda"),
        QStringLiteral("sakura"),
        QStringLiteral("terminology"),
        QStringLiteral("kitty"),
        QStringLiteral("alacritty"),
        QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("foot"),
        QStringLiteral("footclient"),
        QStringLiteral("roxterm"),
        QStringLiteral("termite"),
        QStringLiteral("zutty"),
        QStringLiteral("cool-retro-term"),
        QStringLiteral("deepin-terminal"),
        QStringLiteral("io.elementary.terminal"),
        QStringLiteral("contour"),
        QStringLiteral("blackbox"),
        QStringLiteral("com.raggesilver.blackbox"),
        QStringLiteral("x-terminal-emulator"),
    };
    // The class names the program; the instance name is the user's to choose
    // (xterm -name), and mlterm calls its instance "xterm".
    for (auto name = windowClass.rbegin(); name != windowClass.rend(); ++name) {
        const QString lower = name->toLower();
        if (shiftInsert.contains(lower))
            return PasteKeys::shiftInsert;
        if (controlShiftV.contains(lower))
            return PasteKeys::controlShiftV;
    }
    return std::nullopt;
}

PasteKeys XTestKeySender::pasteKeysOfFocus() const {
    if (const auto keys = pasteKeysOfClass(x_->classOf(x_->activeWindow())))
        return *keys;
    return focus_ && focus_->focusIsTerminal() ? PasteKeys::controlShiftV : PasteKeys::controlV;
}

// Only the window class gives Shift+Insert: no accessibility question.
bool XTestKeySender::focusPastesSelection() const {
    return pasteKeysOfClass(x_->classOf(x_->activeWindow())) == PasteKeys::shiftInsert;
}

void XTestKeySender::sendPaste(PasteKeys keys) {
    Display* display = x_->get();
    if (!display)
        return;

    followKeymap();
    const KeyCode control = keyOf(display, {XK_Control_L, XK_Control_R});
    const KeyCode shift = keyOf(display, {XK_Shift_L, XK_Shift_R});
    // The modifier and the key of the shortcut; the V key of a US keyboard
    // when the layout has no "v".
    std::vector<KeyCode> modifiers;
    KeyCode pasteKey = 0;
    if (keys == PasteKeys::shiftInsert) {
        modifiers = {shift};
        pasteKey = keyOf(display, {XK_Insert});
    } else {
        modifiers = {control};
        if (keys == PasteKeys::controlShiftV)
            modifiers.push_back(shift);
        pasteKey = XKeyboard::keyCodeFor(display, XK_v, 55);
    }
    // A layout without one of these keys cannot paste; a key code of 0 would
    // be an X error, which ends the program.
    if (pasteKey == 0 || std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end())
        return;
    // An XTest release ends a key on the core keyboard, which the target
    // reads, whichever keyboard holds it; on the user's own keyboard the key
    // stays down until the user lets go, and that release then ends it there
    // and reaches nobody. Pressing it again through XTest would leave it down
    // on the XTest keyboard when the user lets go on another one.
    for (KeyCode code : keysInTheWay(display, pasteKey))
        key(display, code, false);
    for (KeyCode code : modifiers)
        key(display, code, true);
    key(display, pasteKey, true);
    key(display, pasteKey, false);
    for (auto code = modifiers.rbegin(); code != modifiers.rend(); ++code)
        key(display, *code, false);
    XSync(display, False);
    if (afterPasteKeys_)
        afterPasteKeys_();
}

void XTestKeySender::sendNeutralKey() {
    Display* display = x_->get();
    if (!display)
        return;
    followKeymap();
    if (neutralKey_ == 0)
        neutralKey_ = neutralKeyOf(display);
    if (neutralKey_ == 0)
        return;
    key(display, neutralKey_, true);
    key(display, neutralKey_, false);
    XSync(display, False);
}

// Xlib answers key lookups from its copy of the keymap, which only a mapping
// notice brings up to date; this connection reads no other events.
void XTestKeySender::followKeymap() {
    Display* display = x_->get();
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            neutralKey_ = 0;
        }
    }
}

void XTestKeySender::beep() {
    if (Display* display = x_->get()) {
        XBell(display, 0);
        XFlush(display);
    }
}

} // namespace sagwerk
