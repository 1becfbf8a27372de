#pragma once

// xterm as a terminal emulator that pastes the clipboard with Ctrl+Shift+V
// (the binding most terminals have), its shell writing every byte it receives
// into a file, raw, with no line editing in between.

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

namespace sagwerk::test {

class TerminalWindow final {
public:
    TerminalWindow();
    ~TerminalWindow();
    TerminalWindow(const TerminalWindow&) = delete;
    TerminalWindow& operator=(const TerminalWindow&) = delete;

    // Starts xterm and waits until its shell reads and its window is the
    // active one; false with the reason in `error()`.
    bool start(int limitMs);
    QByteArray error() const { return error_; }
    // Everything the shell has received so far.
    QByteArray received() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray error_;
};

} // namespace sagwerk::test
