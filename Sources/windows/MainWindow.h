#pragma once

#include "platform/Panels.h"

#include <QPointer>
#include <QWidget>

namespace sagwerk {

// Opens the program's windows for the engine.
class MainWindowController final : public WindowEntry {
public:
    static MainWindowController& shared();

    void showMainWindow() override;
    void showSetup(bool fromStart) override;

    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

} // namespace sagwerk
