#include "platform/linux/X11FloatingPanels.h"

#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sagwerk {

namespace {

constexpr long stateAdd = 1;
constexpr unsigned long allDesktops = 0xFFFFFFFFUL;

void sendToRoot(Display* display, Window window, Atom type, long a, long b, long c) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

} // namespace

void X11FloatingPanels::prepare(QWidget& window) {
    Display* display = display_.get();
    if (!display)
        return;
    const auto id = static_cast<Window>(window.winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    Atom wanted[] = {
        XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
        XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False),
        XInternAtom(display, "_NET_WM_STATE_STICKY", False),
        XInternAtom(display, "_NET_WM_STATE_ABOVE", False),
    };
    if (window.isVisible()) {
        // A mapped window asks the window manager.
        sendToRoot(display, id, state, stateAdd, static_cast<long>(wanted[0]), static_cast<long>(wanted[1]));
        sendToRoot(display, id, state, stateAdd, static_cast<long>(wanted[2]), static_cast<long>(wanted[3]));
        sendToRoot(display, id, desktop, static_cast<long>(allDesktops), 0, 0);
    } else {
        // An unmapped one carries the hints into its first map.
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<unsigned char*>(wanted), static_cast<int>(std::size(wanted)));
        unsigned long all = allDesktops;
        XChangeProperty(display, id, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&all), 1);
    }
    XFlush(display);
}

bool X11FloatingPanels::compositing() const {
    Display* display = display_.get();
    if (!display)
        return false;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

} // namespace sagwerk
