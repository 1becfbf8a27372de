#pragma once

#include "windows/setup/SetupView.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace sagwerk {

// Owns the setup assistant's window: built by show() when none is open,
// dropped when it closes, so the next show() starts with a fresh view.
class SetupWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* title = "sag-werk einrichten";

    static SetupWindowController& shared();

    // Opens the assistant or brings it to the front. `fromStart` begins at
    // the first step, but only when no assistant is open: an open one keeps
    // its step.
    void show(bool fromStart);

    // Stores `continueAt` as the step to resume at and restarts the whole
    // program: a detached shell waits until this process is gone (so the
    // single-instance socket is free again) and starts the program anew.
    // Quitting this way is no closing of the window: "setupCompleted" keeps
    // its value.
    void relaunch(int continueAt);

    // What relaunch() starts: this program by default. Only the tool that
    // tests the restart points it at another executable.
    void setRelaunchProgram(const QString& path) { relaunchProgram_ = path; }

    SetupView* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SetupWindowController();

    void build();
    void finish();
    void windowWillClose();

    QPointer<SetupView> window_;
    QString relaunchProgram_;
    // The application is quitting: its windows close, but that is no user's
    // closing of the assistant.
    bool quitting_ = false;
};

} // namespace sagwerk
