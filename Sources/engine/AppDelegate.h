#pragma once

#include "engine/Controller.h"

#include <QList>
#include <QObject>

class QAction;

namespace sagwerk {

class WindowEntry;

// The application's side of start, quit and reopen, and the main menu's
// actions, whose shortcuts every window of the program gets.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    AppDelegate(Controller& controller, WindowEntry& windows);

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // The end of the session (a log-out's signal, the display gone) rather
    // than the user's "Beenden": a dictation cut short says so.
    void setQuitCause(Controller::QuitCause cause) { quitCause_ = cause; }
    // A second start of the program.
    void applicationShouldHandleReopen();

    const QList<QAction*>& mainMenu() const { return actions_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMainMenu();

    Controller& controller_;
    WindowEntry& windows_;
    QList<QAction*> actions_;
    Controller::QuitCause quitCause_ = Controller::QuitCause::quit;
};

} // namespace sagwerk
