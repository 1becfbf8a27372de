#pragma once

// The headless desktop's windows, read through an X connection of our own.

#include <QString>
#include <QStringList>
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

    // Whether the process's event loop runs: one of its windows answers the
    // window manager's ping (_NET_WM_PING) within `limitMs`.
    bool answersPing(qint64 pid, int limitMs);
    // Has the X server close the connection behind a viewable window of the
    // process (XKillClient), as the end of the session does; false when the
    // process shows none.
    bool cutConnection(qint64 pid);
    // The process owning the window that has the keyboard focus.
    std::optional<qint64> focusedProcess();
    // The titles (_NET_WM_NAME) of the process's top-level windows, in the
    // window manager's list.
    QStringList titlesOf(qint64 pid);

private:
    std::optional<qint64> pidOf(unsigned long window);
    // The first viewable window of the process that takes pings, 0 when none does.
    unsigned long findViewable(unsigned long window, qint64 pid, int depth);
    bool supportsPing(unsigned long window);

    _XDisplay* display_;
};

} // namespace sagwerk::test
