/*
 * Sends fake key events to the X server through XTest. The events go either as the server's own
 * XTest device or as a real slave keyboard opened through XInput, picked in the constructor.
 * queue() records which keys it left down, and the destructor releases them. play() queues a
 * sequence of steps with optional delays, then syncs and returns the time. keysDownAnywhere() is a
 * separate diagnostic: it opens its own display and lists the pressed keycodes of the core
 * keyboard and every slave keyboard.
 */
#include "support/XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace sagwerk::test {

namespace {

// True for device names ending in " XTEST keyboard"; the constructor skips these when picking a
// real keyboard.
bool isXTestDevice(const char* name) {
    const char* suffix = " XTEST keyboard";
    const std::size_t length = std::strlen(name);
    return length >= std::strlen(suffix) && std::strcmp(name + length - std::strlen(suffix), suffix) == 0;
}

// Lists the set bits of an X key bitmap as keycodes, each after a space: bit n%8 of byte n/8 is
// keycode n. Codes below 8 are skipped, since X keycodes start at 8. For example, byte 4 holding
// 0x02 gives " 33".
std::string downIn(const char* keys, int bytes) {
    std::string codes;
    for (int code = 8; code < bytes * 8; ++code)
        if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u)
            codes += ' ' + std::to_string(code);
    return codes;
}

} // namespace

XTestKeyboard::XTestKeyboard(Device device)
    : display_(XOpenDisplay(nullptr))
    , which_(device) {
    if (!display_ || device == Device::xtest)
        return;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    // Opens the first slave keyboard not named as an XTest device. If none opens, device_ stays
    // null and connected() is false.
    for (int i = 0; i < count && !device_; ++i)
        if (devices[i].use == XISlaveKeyboard && !isXTestDevice(devices[i].name))
            device_ = XOpenDevice(display_, static_cast<XID>(devices[i].deviceid));
    if (devices)
        XIFreeDeviceInfo(devices);
}

XTestKeyboard::~XTestKeyboard() {
    if (!display_)
        return;
    // Iterates over a copy, because release() erases from held_.
    for (unsigned key : std::set<unsigned>(held_))
        release(key);
    if (device_)
        XCloseDevice(display_, static_cast<XDevice*>(device_));
    XCloseDisplay(display_);
}

bool XTestKeyboard::connected() const {
    return display_ != nullptr && (which_ == Device::xtest || device_ != nullptr);
}

std::chrono::steady_clock::time_point XTestKeyboard::paste() {
    press(leftControl);
    press(v);
    release(v);
    return release(leftControl);
}

std::chrono::steady_clock::time_point XTestKeyboard::send(unsigned key, bool down) {
    return play({{key, down}});
}

// Nothing is sent while not connected, but a time is still returned. XSync waits until the server
// has processed the queued requests.
std::chrono::steady_clock::time_point XTestKeyboard::play(std::initializer_list<Step> steps) {
    if (connected()) {
        for (const Step& step : steps)
            queue(step.key, step.down, step.afterMs);
        XSync(display_, False);
    }
    return std::chrono::steady_clock::now();
}

void XTestKeyboard::queue(unsigned key, bool down, int afterMs) {
    // The server holds back this connection's later requests until the delay
    // has passed, so the order stays.
    const auto delay = static_cast<unsigned long>(afterMs > 0 ? afterMs : CurrentTime);
    if (device_)
        XTestFakeDeviceKeyEvent(display_, static_cast<XDevice*>(device_), key, down ? True : False, nullptr,
                                0, delay);
    else
        XTestFakeKeyEvent(display_, key, down ? True : False, delay);
    if (down)
        held_.insert(key);
    else
        held_.erase(key);
}

std::string XTestKeyboard::keysDownAnywhere() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return "no display";
    std::string report;
    char core[32] = {};
    // The core keymap is 32 bytes, one bit for each of 256 keycodes.
    XQueryKeymap(display, core);
    if (const std::string codes = downIn(core, 32); !codes.empty())
        report += "core keyboard:" + codes + '\n';
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != XISlaveKeyboard)
            continue;
        XDevice* device = XOpenDevice(display, static_cast<XID>(devices[i].deviceid));
        if (!device)
            continue;
        if (XDeviceState* state = XQueryDeviceState(display, device)) {
            auto* item = state->data;
            for (int c = 0; c < state->num_classes; ++c) {
                if (item->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<const XKeyState*>(item);
                    if (const std::string codes = downIn(keys->keys, 32); !codes.empty())
                        report += std::string(devices[i].name) + ':' + codes + '\n';
                }
                // State classes vary in size; each one's length field gives the step to the next.
                item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(display, device);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    XCloseDisplay(display);
    return report;
}

} // namespace sagwerk::test
