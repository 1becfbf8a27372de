/*
 * Sets EWMH window hints on the floating panels, tells whether a compositor runs, and paints
 * finished frames straight onto a panel's window. prepare() either asks the window manager with
 * client messages or writes the properties before the first map; it also forgets the last target,
 * so the next present() asks for the depth anew. present() keeps one graphics context for the
 * target window on Qt's own xcb connection and returns false whenever a frame cannot go as it is,
 * so the caller takes its usual way. compositing() asks over the separate display connection.
 */
#include "platform/linux/X11FloatingPanels.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sagwerk {

namespace {

// The _NET_WM_STATE action "add"; data[1] and data[2] carry the states it applies to.
constexpr long stateAdd = 1;
constexpr unsigned long allDesktops = 0xFFFFFFFFUL;

// Builds a _NET_WM_STATE or _NET_WM_DESKTOP request about `window` and sends it to the root window
// with the redirect and notify masks, where the window manager listens for it.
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
    // A new native window may reuse an old one's id with another depth.
    target_ = XCB_NONE;
    Display* display = display_.get();
    // Without its own display nothing is hinted; present() does not depend on this connection.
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
    // One state message carries at most two states, so the four take two messages.
    if (window.isVisible()) {
        // A mapped window asks the window manager.
        sendToRoot(display, id, state, stateAdd, static_cast<long>(wanted[0]), static_cast<long>(wanted[1]));
        sendToRoot(display, id, state, stateAdd, static_cast<long>(wanted[2]), static_cast<long>(wanted[3]));
        // Here data[0] is the desktop number: all bits set means every desktop.
        sendToRoot(display, id, desktop, static_cast<long>(allDesktops), 0, 0);
    } else {
        // An unmapped one carries the hints into its first map.
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<unsigned char*>(wanted), static_cast<int>(std::size(wanted)));
        // The states were appended, keeping any Qt had already set; the desktop is a single
        // CARDINAL that replaces any earlier value.
        unsigned long all = allDesktops;
        XChangeProperty(display, id, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&all), 1);
    }
    // Flushed at once, since this connection may not flush again for a while.
    XFlush(display);
}

X11FloatingPanels::~X11FloatingPanels() {
    // Freeing goes over Qt's connection, so only while the application still exists.
    if (context_ != XCB_NONE && qtConnection_ && qGuiApp)
        xcb_free_gc(qtConnection_, context_);
}

xcb_connection_t* X11FloatingPanels::qtConnection() {
    // Stays null off X11, and present() then returns false on every call.
    if (!qtConnection_)
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            qtConnection_ = x11->connection();
    return qtConnection_;
}

bool X11FloatingPanels::present(QWidget& window, const QImage& frame) {
    xcb_connection_t* connection = qtConnection();
    // An uncreated window is refused first, so winId() below never creates a native window.
    if (!connection || !window.isVisible() || !window.testAttribute(Qt::WA_WState_Created))
        return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // A new window id, or a target cleared by prepare(), drops the old context before the depth is
    // asked.
    if (id != target_) {
        if (context_ != XCB_NONE)
            xcb_free_gc(connection, context_);
        context_ = XCB_NONE;
        target_ = id;
        // A window's depth never changes: asked once. Only 32 bits a pixel in
        // the server's byte order, as QImage keeps them on a little-endian
        // machine, can go as they are; anything else takes the usual way.
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
        depth_ = geometry ? geometry->depth : 0;
        const bool sameOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian &&
                               xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        // A 24-bit window on a little-endian machine with an LSB-first server gets a context; a
        // 16-bit one gets none, so each present() to it returns false.
        if (sameOrder && (depth_ == 24 || depth_ == 32)) {
            context_ = xcb_generate_id(connection);
            xcb_create_gc(connection, context_, id, 0, nullptr);
        }
    }
    const QImage::Format format = depth_ == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const auto bytes = static_cast<std::uint64_t>(frame.sizeInBytes());
    const std::uint64_t limit = std::uint64_t{xcb_get_maximum_request_length(connection)} * 4;
    // Rows must be packed without padding, as the request sends them back to back. The limit is
    // counted in 4-byte units: with 65535 units (262140 bytes), a 400×300 frame of 480000 bytes
    // plus 64 for the request header is refused.
    if (context_ == XCB_NONE || frame.format() != format || frame.bytesPerLine() != frame.width() * 4 ||
        bytes + 64 > limit)
        return false;
    // Placed at 0,0 with no left padding, so the frame covers the window from its corner.
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, context_,
                  static_cast<std::uint16_t>(frame.width()), static_cast<std::uint16_t>(frame.height()), 0, 0,
                  0, depth_, static_cast<std::uint32_t>(bytes), frame.constBits());
    xcb_flush(connection);
    return true;
}

bool X11FloatingPanels::compositing() const {
    Display* display = display_.get();
    if (!display)
        return false;
    // On screen 0 this is "_NET_WM_CM_S0"; the selection has an owner while a compositing manager
    // runs.
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

} // namespace sagwerk
