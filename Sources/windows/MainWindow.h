#pragma once

#include "platform/Panels.h"
#include "windows/MainView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace sagwerk {

// Whether the program shows like a regular application. There is no Dock
// here (titled windows show in the task bar anyway), so this is the
// program's own state, kept for what depends on it.
enum class ActivationPolicy { accessory, regular };

// Owns the one main window: built ahead (prepare) or on the first show(),
// then kept for the life of the process; closing it only hides it.
class MainWindowController final : public QObject, public WindowEntry {
    Q_OBJECT

public:
    static constexpr QSize size{980, 660};
    static constexpr QSize minimumSize{860, 560};

    static MainWindowController& shared();

    // Re-reads config.json, builds the window the first time, and brings it to the front.
    void show();
    void showMainWindow() override { show(); }
    // Builds the window hidden, lays it out and paints it once off-screen,
    // so that its first show (a second start, the tray) only maps it: the
    // text shaping, fonts and icons are the slow part of a first show.
    void prepare();
    // Opens the setup assistant (see SetupWindowController::show).
    void showSetup(bool fromStart) override;

    QWidget* window() const { return window_; }
    MainView* mainView() const { return view_; }

    static ActivationPolicy activationPolicy();
    // The regular policy, while a titled window of the program shows.
    static void showDockIcon();
    // Queued, so it runs after the closing window has gone: back to the
    // accessory policy once no titled window of the program is visible.
    static void hideDockIconIfNoWindows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();

    QPointer<QWidget> window_;
    QPointer<MainView> view_;
};

} // namespace sagwerk
