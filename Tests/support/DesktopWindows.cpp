#include "support/DesktopWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sagwerk::test {

DesktopWindows::DesktopWindows()
    : display_(XOpenDisplay(nullptr)) {}

DesktopWindows::~DesktopWindows() {
    if (display_)
        XCloseDisplay(display_);
}

std::optional<qint64> DesktopWindows::pidOf(unsigned long window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<qint64> pid;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<qint64>(*reinterpret_cast<const unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Top-level windows sit below the window manager's frames: a few levels deep.
bool DesktopWindows::searchViewable(unsigned long window, qint64 pid, int depth) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        found = pidOf(children[i]) == pid || (depth > 0 && searchViewable(children[i], pid, depth - 1));
    }
    if (children)
        XFree(children);
    return found;
}

bool DesktopWindows::showsWindow(qint64 pid) {
    return display_ && searchViewable(DefaultRootWindow(display_), pid, 3);
}

std::optional<qint64> DesktopWindows::focusedProcess() {
    if (!display_)
        return std::nullopt;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // Qt gives the focus to a child of its top-level window at times.
    while (focus != None && focus != PointerRoot) {
        if (const auto pid = pidOf(focus))
            return pid;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, focus, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root)
            return std::nullopt;
        focus = parent;
    }
    return std::nullopt;
}

} // namespace sagwerk::test
