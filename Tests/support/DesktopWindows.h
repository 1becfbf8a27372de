#pragma once

// The headless desktop's windows, read through an X connection of our own.

#include <QtGlobal>

#include <optional>

// Xlib's own names, without its macros, which clash with Qt's headers.
struct _XDisplay;

namespace sagwerk::test {

class DesktopWindows final {
public:
    DesktopWindows();
    ~DesktopWindows();
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Whether the process shows any window on the screen.
    bool showsWindow(qint64 pid);
    // The process owning the window that has the keyboard focus.
    std::optional<qint64> focusedProcess();

private:
    std::optional<qint64> pidOf(unsigned long window);
    bool searchViewable(unsigned long window, qint64 pid, int depth);

    _XDisplay* display_;
};

} // namespace sagwerk::test
