#pragma once

// A terminal emulator as it comes, its shell writing every byte it receives
// into a file: raw, no echo, no line editing in between (so a pasted line
// break arrives as the carriage return the terminal sends for it).

#include "platform/Clipboard.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

namespace sagwerk::test {

class TerminalWindow final {
public:
    enum class Kind {
        // xterm with its default resources: pastes the primary selection with
        // Shift+Insert and passes Ctrl+Shift+V on as ^V.
        xterm,
        // st: pastes the clipboard with Ctrl+Shift+V, as most terminals do.
        st,
    };

    explicit TerminalWindow(Kind kind = Kind::xterm);
    ~TerminalWindow();
    TerminalWindow(const TerminalWindow&) = delete;
    TerminalWindow& operator=(const TerminalWindow&) = delete;

    // Starts the terminal and waits until its shell reads and its window is
    // the active one; false with the reason in `error()`.
    bool start(int limitMs);
    QByteArray error() const { return error_; }
    // Everything the shell has received so far.
    QByteArray received() const;
    // The keys the program pastes into this terminal with.
    PasteKeys pasteKeys() const;

private:
    Kind kind_;
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray error_;
};

} // namespace sagwerk::test
