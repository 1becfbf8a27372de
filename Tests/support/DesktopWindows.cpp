/*
 * Inspects and acts on other X11 clients through one Xlib connection opened at construction: which
 * process owns the focused window, what titles a process's windows carry, whether a process
 * answers a _NET_WM_PING, and cutting a process's connection. Windows are tied to processes only
 * through their _NET_WM_PID property. answersPing, cutConnection, focusedProcess and titlesOf give
 * false, none or an empty list when the display could not be opened.
 */
#include "support/DesktopWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <poll.h>
#include <vector>

namespace sagwerk::test {

// Opens the display named by DISPLAY; a failure leaves a null display, which the public calls
// check.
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
    // Reads one 32-bit CARDINAL item; Xlib hands 32-bit items back as longs, hence the unsigned
    // long read. A missing property or another format gives none.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<qint64>(*reinterpret_cast<const unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Top-level windows sit below the window manager's frames: a few levels deep.
unsigned long DesktopWindows::findViewable(unsigned long window, qint64 pid, int depth) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that cannot be queried counts as no match.
    if (!XQueryTree(display_, window, &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    // The search stops at the first match, in the order the server lists the children.
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // Windows that are not viewable are skipped along with their subtree.
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // A match needs both the process id and the ping protocol; otherwise the child is searched
        // further while depth remains. With 3 from the callers, windows down to four levels below
        // the root are checked.
        if (pidOf(children[i]) == pid && supportsPing(children[i]))
            found = children[i];
        else if (depth > 0)
            found = findViewable(children[i], pid, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

bool DesktopWindows::supportsPing(unsigned long window) {
    Atom* protocols = nullptr;
    int count = 0;
    // No WM_PROTOCOLS property means no ping support, and there is nothing to free.
    if (!XGetWMProtocols(display_, window, &protocols, &count))
        return false;
    const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == ping;
    XFree(protocols);
    return found;
}

bool DesktopWindows::answersPing(qint64 pid, int limitMs) {
    if (!display_)
        return false;
    const Window root = DefaultRootWindow(display_);
    const Window window = findViewable(root, pid, 3);
    if (!window)
        return false;
    // The answer goes to the root window, to whoever listens there.
    XSelectInput(display_, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    // The ping atom, a timestamp and the window itself; the window in l[2] is how the answer is
    // matched below.
    request.xclient.data.l[0] = static_cast<long>(ping);
    request.xclient.data.l[1] = CurrentTime;
    request.xclient.data.l[2] = static_cast<long>(window);
    // Sent straight to the window with no event mask, so it goes only to the client that selected
    // no mask on it, its owner.
    XSendEvent(display_, window, False, NoEventMask, &request);
    XFlush(display_);

    // Queued events are drained first; while no answer has come, the connection is polled for up
    // to 10 ms before looking again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        while (!answered && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // Only a WM_PROTOCOLS message carrying the ping atom and this window counts; every
            // other event is dropped.
            answered = event.type == ClientMessage && event.xclient.message_type == protocols &&
                       static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                       static_cast<Window>(event.xclient.data.l[2]) == window;
        }
        if (!answered) {
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&wait, 1, 10);
        }
    }
    // Root events are no longer selected, so later calls on this connection do not queue them.
    XSelectInput(display_, root, NoEventMask);
    return answered;
}

bool DesktopWindows::cutConnection(qint64 pid) {
    if (!display_)
        return false;
    const Window window = findViewable(DefaultRootWindow(display_), pid, 3);
    if (!window)
        return false;
    // Closes the X connection of the client that created the window; XSync makes the server act on
    // it before this returns.
    XKillClient(display_, window);
    XSync(display_, False);
    return true;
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
        // Only the parent is needed, so the list of children is freed at once.
        if (children)
            XFree(children);
        if (parent == root)
            return std::nullopt;
        focus = parent;
    }
    return std::nullopt;
}

QStringList DesktopWindows::titlesOf(qint64 pid) {
    QStringList titles;
    if (!display_)
        return titles;
    // Reads at most 1 << 20 32-bit units of a property and calls `read` only when data came back.
    const auto property = [&](Window window, const char* name, Atom wanted, auto&& read) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1 << 20, False,
                               wanted, &type, &format, &count, &after, &data) == Success &&
            data)
            read(data, count);
        if (data)
            XFree(data);
    };
    std::vector<Window> windows;
    // The window manager's list of managed client windows; frames are not in it.
    property(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW,
             [&](unsigned char* data, unsigned long count) {
                 const auto* list = reinterpret_cast<const Window*>(data);
                 windows.assign(list, list + count);
             });
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    for (const Window window : windows) {
        if (pidOf(window) != pid)
            continue;
        // A UTF-8 title whose count is in bytes; windows without _NET_WM_NAME add no title.
        property(window, "_NET_WM_NAME", utf8, [&](unsigned char* data, unsigned long count) {
            titles.push_back(
                QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count)));
        });
    }
    return titles;
}

} // namespace sagwerk::test
