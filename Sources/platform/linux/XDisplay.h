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
