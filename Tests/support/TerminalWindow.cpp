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

QString output(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("received"));
}

} // namespace

TerminalWindow::TerminalWindow() = default;

TerminalWindow::~TerminalWindow() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool TerminalWindow::start(int limitMs) {
    const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
    if (xterm.isEmpty()) {
        error_ = "xterm is missing (scripts/packages.txt installs it)";
        return false;
    }
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process_.setProcessEnvironment(environment);
    // xterm pastes the CLIPBOARD selection with Ctrl+Shift+V only when told so.
    process_.start(xterm, {QStringLiteral("-u8"), QStringLiteral("-xrm"),
                           QStringLiteral("XTerm*VT100.translations: #override "
                                          "Ctrl Shift <Key>V: insert-selection(CLIPBOARD)"),
                           QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("stty -icanon -echo; : >\"$1.ready\"; exec cat >\"$1\""),
                           QStringLiteral("sh"), output(dir_)});
    if (!process_.waitForStarted(limitMs)) {
        error_ = "xterm does not start";
        return false;
    }
    XDisplay x;
    const bool up = eventually(
        [&] {
            return QFile::exists(output(dir_) + QStringLiteral(".ready")) &&
                   XTestKeySender::isTerminalClass(x.classOf(x.activeWindow()));
        },
        limitMs);
    if (!up)
        error_ = "xterm did not come up focused: " + process_.readAllStandardError();
    return up;
}

QByteArray TerminalWindow::received() const {
    return readFile(output(dir_));
}

} // namespace sagwerk::test
