#include "platform/linux/XInputKeyListener.h"

#include "platform/Hotkey.h"
#include "platform/linux/OwnKeyEvents.h"
#include "platform/linux/X11EventTime.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XDisplay.h"
#include "platform/linux/XKeyboard.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>

#include <bitset>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>

namespace sagwerk {

namespace {

double monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The server names each master's XTest keyboard "<master> XTEST keyboard"; our
// own paste and other programs' injected keys come from it.
// Matching the name needs no request that could fail for a device that
// vanished meanwhile (Xlib's default error handler ends the process).
std::set<int> xtestKeyboards(Display* display) {
    constexpr std::string_view suffix = " XTEST keyboard";
    std::set<int> ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const std::string_view name = devices[i].name ? devices[i].name : "";
        const bool slave = devices[i].use == XISlaveKeyboard || devices[i].use == XIFloatingSlave;
        if (slave && name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            ids.insert(devices[i].deviceid);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    return ids;
}

} // namespace

struct XInputKeyListener::Connection {
    Display* display = nullptr;
    int opcode = 0;
    std::set<int> xtestDevices;
    // Keys without symbol or action. Injected, and none of the program's own
    // keys, they are what a program taps to make a held modifier a chord (we
    // do it too): nobody's key press.
    std::bitset<256> silentKeys;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Connection() {
        notifier.reset(); // before its socket closes
        // On a display that is gone, closing would end the process.
        XDisplay::close(display);
    }
};

XInputKeyListener::XInputKeyListener() = default;

XInputKeyListener::~XInputKeyListener() = default;

bool XInputKeyListener::install(std::function<void(const KeyEvent&)> handler) {
    if (connection_) {
        handler_ = std::move(handler);
        return true;
    }

    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    Display* display = connection->display;
    if (!display)
        return false;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &connection->opcode, &event, &error))
        return false;
    // Announcing 2.2 also makes the server send raw events while another
    // client holds a grab.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return false;

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    // Buttons only tell the held-input state that it may have changed.
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    if (XISelectEvents(display, XDefaultRootWindow(display), &mask, 1) != Success)
        return false;
    connection->xtestDevices = xtestKeyboards(display);
    connection->silentKeys = XKeyboard::silentKeys(display);
    XSync(display, False);

    connection->notifier =
        std::make_unique<QSocketNotifier>(XConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, connection->notifier.get(),
                     [this] { readEvents(); });
    connection_ = std::move(connection);
    handler_ = std::move(handler);
    held_.reset();
    // Xlib may already have read events into its queue during the set-up.
    readEvents();
    return true;
}

bool XInputKeyListener::isInstalled() const {
    return connection_ != nullptr;
}

std::int64_t XInputKeyListener::keyCode(std::uint32_t nativeKeyCode) const {
    return x11::programKeyCode(nativeKeyCode);
}

void XInputKeyListener::readEvents() {
    Display* display = connection_->display;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify && event.xmapping.request == MappingKeyboard) {
            connection_->silentKeys = XKeyboard::silentKeys(display);
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != connection_->opcode ||
            !XGetEventData(display, cookie))
            continue;
        bool isKey = cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease;
        if (isKey || cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease)
            ++inputEvents_;
        const bool pressed = cookie->evtype == XI_RawKeyPress;
        unsigned keyCode = 0;
        unsigned long time = 0;
        if (isKey) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            keyCode = static_cast<unsigned>(raw->detail);
            time = raw->time;
            const bool injected = connection_->xtestDevices.contains(raw->sourceid);
            const bool silent = keyCode < connection_->silentKeys.size() &&
                                connection_->silentKeys.test(keyCode) &&
                                x11::programKeyCode(keyCode) >= x11::unlistedBase;
            isKey = !(injected && (silent || OwnKeyEvents::shared().claim(keyCode, pressed, monotonicNow())));
        }
        XFreeEventData(display, cookie);
        if (isKey)
            handleKey(keyCode, pressed, time);
    }
}

void XInputKeyListener::handleKey(unsigned xKeyCode, bool pressed, unsigned long serverTime) {
    if (xKeyCode >= held_.size())
        return;
    KeyEvent event;
    event.keyCode = x11::programKeyCode(xKeyCode);
    event.time = x11::eventTime(static_cast<std::uint32_t>(serverTime), monotonicNow());
    // Raw events carry no repeat flag for XTest: a press of a key that is
    // already down is the repeat.
    event.isRepeat = pressed && held_.test(xKeyCode);
    held_.set(xKeyCode, pressed);
    event.flags = heldModifierFlags();

    if (Hotkey::reportsFlagsChange(event.keyCode)) {
        // The flags do not change with a repeat, so there is nothing to report.
        if (event.isRepeat)
            return;
        event.type = KeyEvent::Type::FlagsChanged;
    } else {
        event.type = pressed ? KeyEvent::Type::KeyDown : KeyEvent::Type::KeyUp;
    }
    if (handler_)
        handler_(event);
}

std::uint64_t XInputKeyListener::heldModifierFlags() const {
    std::uint64_t flags = 0;
    for (const auto& [code, modifier] : Hotkey::modifiers()) {
        const auto x = x11::xKeyCode(code);
        if (x && held_.test(*x))
            flags |= modifier.mask;
    }
    return flags;
}

// MARK: held keys and buttons

X11InputState::~X11InputState() {
    if (connection_)
        xcb_disconnect(connection_);
}

bool X11InputState::connect() const {
    if (connection_ && xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    if (connection_)
        return true;
    int screen = 0;
    connection_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    root_ = roots.rem > 0 ? roots.data->root : 0;
    return true;
}

bool X11InputState::otherInputDown(std::int64_t exceptKeyCode) const {
    const bool following = events_ && events_->isInstalled();
    const std::uint64_t seen = following ? events_->inputEventsSeen() : 0;
    if (following && last_ && last_->eventsSeen == seen && last_->exceptKeyCode == exceptKeyCode)
        return last_->down;
    const std::optional<bool> down = ask(exceptKeyCode);
    if (following && down)
        last_ = Answer{seen, exceptKeyCode, *down};
    else
        last_.reset();
    return down.value_or(false);
}

std::optional<bool> X11InputState::ask(std::int64_t exceptKeyCode) const {
    if (!connect())
        return std::nullopt;
    const xcb_query_keymap_cookie_t keymapAsked = xcb_query_keymap(connection_);
    const xcb_query_pointer_cookie_t pointerAsked = xcb_query_pointer(connection_, root_);
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(connection_, keymapAsked, nullptr), &std::free);
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(connection_, pointerAsked, nullptr), &std::free);
    if (!keymap || !pointer)
        return std::nullopt;

    const auto except = x11::xKeyCode(exceptKeyCode);
    for (unsigned code = 8; code < 256; ++code) {
        if (code == x11::capsLockKeyCode || (except && code == *except))
            continue;
        if ((keymap->keys[code / 8] >> (code % 8)) & 1u)
            return true;
    }
    return (pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
}

} // namespace sagwerk
