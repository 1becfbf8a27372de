#include "windows/setup/SetupWindowController.h"

#include "engine/Controller.h"
#include "stores/UserDefaults.h"
#include "windows/MainWindow.h"
#include "windows/setup/SetupNavigator.h"
#include "windows/setup/SetupView.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTimer>

namespace sagwerk {

SetupWindowController::SetupWindowController() {
    // Qt closes every window when the application quits; the quit event
    // reaches the application's filters before that.
    if (qApp)
        qApp->installEventFilter(this);
}

SetupWindowController& SetupWindowController::shared() {
    static SetupWindowController* const controller = new SetupWindowController;
    return *controller;
}

void SetupWindowController::show(bool fromStart) {
    if (!window_) {
        if (fromStart)
            SetupNavigator::store(0);
        build();
    }
    MainWindowController::showDockIcon();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SetupWindowController::build() {
    QPointer<SetupWindowController> self(this);
    auto* window = new SetupView([self] {
        if (self)
            self->finish();
    });
    // A normal titled window, so it shows in the task bar; only closable.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("setupWindow"));
    window->setWindowTitle(QString::fromUtf8(title));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), SetupView::size);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->installEventFilter(this);
    window_ = window;
}

void SetupWindowController::finish() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(Controller::setupCompletedSetting.key, true);
    defaults.remove(SetupNavigator::stepSetting.key);
    if (window_)
        window_->close();
    MainWindowController::shared().show();
}

void SetupWindowController::windowWillClose() {
    // Quitting is no closing: the next start resumes at the stored step.
    const std::int64_t stored = UserDefaults::standard().value(SetupNavigator::stepSetting);
    if (!quitting_ && SetupNavigator::closingCompletes(stored))
        UserDefaults::standard().set(Controller::setupCompletedSetting.key, true);
    if (window_) {
        window_->removeEventFilter(this);
        window_->deleteLater();
        window_ = nullptr;
    }
    MainWindowController::hideDockIconIfNoWindows();
}

bool SetupWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::Quit) {
        quitting_ = true;
        // Runs only when the event loop goes on after all.
        QTimer::singleShot(0, this, [this] { quitting_ = false; });
    } else if (window_ && watched == window_ && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void SetupWindowController::relaunch(int continueAt) {
    SetupNavigator::store(continueAt);
    const QString program = relaunchProgram_.isEmpty()
                                ? QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()
                                : relaunchProgram_;
    // The program and our process id are the shell's $0 and $1, never part of
    // the command text. The new process must find the single-instance socket
    // free, or it would only hand a reopen to this dying one: so it waits
    // until this process is gone (a zombie has let go of everything).
    const QString command = QStringLiteral(
        "sleep 1; while kill -0 \"$1\" 2>/dev/null && ! grep -qs '^State:.Z' \"/proc/$1/status\"; "
        "do sleep 0.1; done; exec \"$0\"");
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments(
        {QStringLiteral("-c"), command, program, QString::number(QCoreApplication::applicationPid())});
    // Not this process's output: whoever reads it (a launcher's pipe) may
    // stop reading once this process is gone, and the new one would then
    // block or die writing to it. Its diagnostic log stays.
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    // A shell that does not start is no reason to stay: the user starts the
    // program by hand and the assistant resumes at the stored step.
    shell.startDetached();
    QApplication::quit();
}

} // namespace sagwerk
