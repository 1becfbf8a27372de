#pragma once

#include <QString>
#include <QStringList>

#include <optional>

using Display = struct _XDisplay;

namespace sagwerk {

// A connection of our own to the X server with the window lookups the
// insertion needs. Main thread only. Windows that vanish between two requests
// are common (menus, closing dialogs): such lookups answer "none" instead of
// ending the program through Xlib's default error handler.
class XDisplay final {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    Display* get() const { return display_; }

    // Whether the server has closed the connection (it ended, or cut us
    // off). Any request on it, closing it included, would go to Xlib's I/O
    // error handler, which ends the process. Asks the socket, not the server.
    static bool connectionLost(Display* display);
    // Closes the connection; one the server has closed is left to the
    // process's end instead (see connectionLost).
    static void close(Display* display);
    explicit operator bool() const { return display_ != nullptr; }

    // The window with the keyboard focus; the active window when the focus
    // follows the pointer or is nowhere. 0 when there is none.
    unsigned long focusWindow() const;
    // _NET_ACTIVE_WINDOW of the window manager, else the focus window.
    unsigned long activeWindow() const;
    // _NET_WM_PID of the window or its nearest ancestor that has one.
    std::optional<qint64> processOf(unsigned long window) const;
    // WM_CLASS (instance name, class name) of the window or its nearest
    // ancestor that has one.
    QStringList classOf(unsigned long window) const;

private:
    std::optional<unsigned long> cardinal(unsigned long window, const char* property,
                                          unsigned long type) const;
    unsigned long parentOf(unsigned long window) const;

    Display* display_;
};

} // namespace sagwerk
