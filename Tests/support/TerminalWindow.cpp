/*
 * Runs a terminal emulator as a child process whose shell puts its tty in raw mode, creates a
 * ready marker and copies each received byte into a file in a private temporary folder. start()
 * must succeed before received() holds anything. It waits for both the marker and an active window
 * whose class XTestKeySender knows paste keys for. The destructor kills a terminal that is still
 * running.
 */
#include "support/TerminalWindow.h"

#include "platform/linux/XDisplay.h"
#include "platform/linux/XTestKeySender.h"
#include "support/Eventually.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace sagwerk::test {

namespace {

// The capture file in the temporary folder; start() hands it to the shell as $1, and the ready
// marker is this path plus ".ready".
QString output(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("received"));
}

} // namespace

TerminalWindow::TerminalWindow(Kind kind)
    : kind_(kind) {}

TerminalWindow::~TerminalWindow() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

PasteKeys TerminalWindow::pasteKeys() const {
    // Matches the two kinds: xterm pastes with Shift+Insert, and st with Ctrl+Shift+V.
    return kind_ == Kind::xterm ? PasteKeys::shiftInsert : PasteKeys::controlShiftV;
}

bool TerminalWindow::start(int limitMs) {
    // Debian's package for st is stterm.
    const QString name = kind_ == Kind::xterm ? QStringLiteral("xterm") : QStringLiteral("st");
    const QString terminal = QStandardPaths::findExecutable(name);
    if (terminal.isEmpty()) {
        error_ = name.toUtf8() + " is missing (scripts/packages.txt installs it)";
        return false;
    }
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process_.setProcessEnvironment(environment);
    const QStringList shell{
        QStringLiteral("-e"),
        QStringLiteral("sh"),
        QStringLiteral("-c"),
        QStringLiteral("stty raw -echo; : >\"$1.ready\"; exec dd bs=1 of=\"$1\" 2>/dev/null"),
        QStringLiteral("sh"),
        output(dir_)};
    // Only xterm gets -u8, placed in front of the -e command.
    process_.start(terminal, kind_ == Kind::xterm ? QStringList{QStringLiteral("-u8")} + shell : shell);
    if (!process_.waitForStarted(limitMs)) {
        error_ = name.toUtf8() + " does not start";
        return false;
    }
    XDisplay x;
    // Up only once the shell has made the marker, so dd is about to read, and the active window's
    // class has known paste keys, which means the terminal holds the focus.
    const bool up = eventually(
        [&] {
            return QFile::exists(output(dir_) + QStringLiteral(".ready")) &&
                   XTestKeySender::pasteKeysOfClass(x.classOf(x.activeWindow())).has_value();
        },
        limitMs);
    if (!up)
        error_ = name.toUtf8() + " did not come up focused: " + process_.readAllStandardError();
    return up;
}

QByteArray TerminalWindow::received() const {
    return readFile(output(dir_));
}

} // namespace sagwerk::test
