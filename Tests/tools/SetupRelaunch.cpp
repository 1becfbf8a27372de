// Presses the setup assistant's restart from outside the real program: opens
// the assistant at the permissions step, then restarts through
// SetupWindowController::relaunch(2) with PROGRAM as what is started again
// in place of this tool. Exits with status 0 once its event loop has ended.
//
//     setup_relaunch PROGRAM

#include "platform/Platform.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/QtScheduler.h"
#include "windows/setup/SetupWindowController.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace sagwerk;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: setup_relaunch PROGRAM\n");
        return 2;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QtScheduler scheduler;
    DesktopPermissions permissions;
    Platform parts;
    parts.scheduler = &scheduler;
    parts.permissions = &permissions;
    setPlatform(parts);

    SetupWindowController& setup = SetupWindowController::shared();
    setup.setRelaunchProgram(QString::fromLocal8Bit(argv[1]));
    setup.show(false);
    QTimer::singleShot(300, [&setup] { setup.relaunch(2); });
    return app.exec();
}
