#include "windows/MainWindow.h"

#include "stores/ConfigStore.h"

#include <QLabel>
#include <QVBoxLayout>

namespace sagwerk {

MainWindowController& MainWindowController::shared() {
    static MainWindowController controller;
    return controller;
}

void MainWindowController::showMainWindow() {
    ConfigStore::shared().reload();
    if (!window_) {
        window_ = new QWidget;
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->setWindowTitle(QStringLiteral("sag-werk"));
        window_->setObjectName(QStringLiteral("mainWindow"));
        auto* layout = new QVBoxLayout(window_);
        layout->addWidget(new QLabel(QStringLiteral("sag-werk")));
        window_->resize(920, 640);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MainWindowController::showSetup(bool) {}

} // namespace sagwerk
