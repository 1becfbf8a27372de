#include "engine/AppDelegate.h"

#include "engine/Controller.h"
#include "engine/ModelManager.h"
#include "engine/TextPipeline.h"
#include "engine/Updater.h"
#include "stores/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace sagwerk {

namespace {

// The editing commands go to the widget with the focus, as a menu's first
// responder would, when it has them: a picker or a button takes no text
// (asking it anyway only makes Qt complain).
void sendToFocus(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot).append("()").constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

bool isTitled(const QWidget* widget) {
    return widget && widget->isWindow() &&
           (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog);
}

} // namespace

AppDelegate::AppDelegate(Controller& controller, WindowEntry& windows)
    : controller_(controller)
    , windows_(windows) {}

void AppDelegate::applicationDidFinishLaunching() {
    // A run ended by force (killed, its session gone) left its partial
    // downloads behind; each can be as large as the model.
    ModelManager::removeLeftoverDownloads();
    buildMainMenu();
    controller_.setup();
}

// Besides ending the speech server, the requests under way are cut, so a
// recognition or smoothing running at quit ends at once and starts nothing;
// its recording is kept in the history first, to be retried.
void AppDelegate::applicationWillTerminate() {
    controller_.keepDictationAtQuit(quitCause_);
    TextPipeline::abortRequests();
    controller_.engine().terminateServer();
    // A model download in flight is cancelled and its partial file removed.
    ModelManager::shared().shutdown();
    Updater::abortChecks();
}

void AppDelegate::applicationShouldHandleReopen() {
    UserDefaults::standard().set(Controller::dongleVisibleSetting.key, true);
    controller_.dongle().orderFront();
    windows_.showMainWindow();
}

void AppDelegate::buildMainMenu() {
    const auto add = [this](const QString& title, const QKeySequence& shortcut, auto handler) {
        auto* action = new QAction(title, this);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        actions_.append(action);
    };
    add(QStringLiteral("sag-werk ausblenden"), QKeySequence(Qt::CTRL | Qt::Key_H), [] {
        // Qt::Tool includes the Qt::Window bit: only the type tells the Wave
        // and the bubble apart from the titled windows.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (isTitled(window) && window->isVisible())
                window->hide();
    });
    add(QStringLiteral("sag-werk beenden"), QKeySequence(Qt::CTRL | Qt::Key_Q), [] { QApplication::quit(); });
    add(QStringLiteral("Widerrufen"), QKeySequence(Qt::CTRL | Qt::Key_Z), [] { sendToFocus("undo"); });
    add(QStringLiteral("Ausschneiden"), QKeySequence(Qt::CTRL | Qt::Key_X), [] { sendToFocus("cut"); });
    add(QStringLiteral("Kopieren"), QKeySequence(Qt::CTRL | Qt::Key_C), [] { sendToFocus("copy"); });
    add(QStringLiteral("Einsetzen"), QKeySequence(Qt::CTRL | Qt::Key_V), [] { sendToFocus("paste"); });
    add(QStringLiteral("Alles auswählen"), QKeySequence(Qt::CTRL | Qt::Key_A),
        [] { sendToFocus("selectAll"); });
    add(QStringLiteral("Schließen"), QKeySequence(Qt::CTRL | Qt::Key_W), [] {
        if (QWidget* window = QApplication::activeWindow())
            window->close();
    });
    add(QStringLiteral("Minimieren"), QKeySequence(Qt::CTRL | Qt::Key_M), [] {
        if (QWidget* window = QApplication::activeWindow())
            window->showMinimized();
    });
    // Every titled window that shows gets the menu's shortcuts.
    qApp->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (isTitled(widget) && !widget->actions().contains(actions_.first()))
            widget->addActions(actions_);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace sagwerk
