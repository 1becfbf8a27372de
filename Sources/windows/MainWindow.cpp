/*
 * Owns the single main window, built on the first show or prepare and then kept, since closing
 * only hides it. A file-level activation policy starts as accessory, show sets it to regular, and
 * a close of the main window sets it back to accessory once no titled top-level window stays
 * visible. An event filter on the window catches its Close event to start that check.
 */
#include "windows/MainWindow.h"

#include "stores/ConfigStore.h"
#include "windows/MainView.h"
#include "windows/setup/SetupWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace sagwerk {

namespace {

// Read through activationPolicy(); only show and the deferred close check change it.
ActivationPolicy policy = ActivationPolicy::accessory;

// A window with a title bar: what the Wave and the bubble (tool windows) are not.
bool isTitled(const QWidget* widget) {
    return widget->isWindow() && (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog) &&
           !widget->windowFlags().testFlag(Qt::FramelessWindowHint);
}

} // namespace

MainWindowController& MainWindowController::shared() {
    // Created on first use and never destroyed.
    static MainWindowController* const controller = new MainWindowController;
    return *controller;
}

void MainWindowController::show() {
    // The file may have changed while no window showed.
    ConfigStore::shared().reload();
    if (!window_)
        build();
    showDockIcon();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MainWindowController::prepare() {
    if (window_)
        return;
    build();
    window_->ensurePolished();
    // winId creates the native window, layout activation and the grab lay it out and render it
    // once, so the first show starts ready.
    window_->winId();
    window_->layout()->activate();
    (void)window_->grab();
}

void MainWindowController::showSetup(bool fromStart) {
    SetupWindowController::shared().show(fromStart);
}

void MainWindowController::build() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QStringLiteral("sag-werk"));
    // Closing only hides, so window_ stays valid for the next show.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMinimumSize(minimumSize);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new MainView(window);
    layout->addWidget(view_);
    window->resize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size);
        // Centres a frame of the window's size in the primary screen's available area.
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->installEventFilter(this);
    window_ = window;
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The Close event still goes on to the window; only the check is added.
    if (watched == window_ && event->type() == QEvent::Close)
        hideDockIconIfNoWindows();
    return QObject::eventFilter(watched, event);
}

ActivationPolicy MainWindowController::activationPolicy() {
    return policy;
}

void MainWindowController::showDockIcon() {
    policy = ActivationPolicy::regular;
}

void MainWindowController::hideDockIconIfNoWindows() {
    // Deferred to the next event-loop turn, when the closed window no longer counts as visible.
    QTimer::singleShot(0, qApp, [] {
        for (const QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && isTitled(widget))
                return;
        // Reached only when no visible titled top-level window remains.
        policy = ActivationPolicy::accessory;
    });
}

} // namespace sagwerk
