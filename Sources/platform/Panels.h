#pragma once

#include "platform/UiTypes.h"

#include <QRect>

class QMenu;
#include <QString>
#include <functional>
#include <optional>

namespace sagwerk {

// The menu-bar stand-in: the tray icon with its menu.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    virtual void setImage(DictationState state) = 0;
    // Called each time the menu is about to open, to fill the emptied menu anew.
    virtual void setMenuBuilder(std::function<void(QMenu&)> build) = 0;
};

// The Wave: a floating panel that never takes the focus.
class WavePanel {
public:
    virtual ~WavePanel() = default;

    virtual void apply(DictationState state) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual QRect frame() const = 0; // screen coordinates, top-left origin
    virtual DongleDock dock() const = 0;
    virtual void setDock(DongleDock dock) = 0;
    virtual void setLevelProvider(std::function<float()> provider) = 0;
    virtual void setOnClick(std::function<void()> onClick) = 0;
};

// The bubble beside the Wave for notes and texts that were not pasted.
class BubblePanel {
public:
    virtual ~BubblePanel() = default;

    virtual void show(const std::optional<QString>& text, const QString& note, const QRect& near,
                      DongleDock dock, double duration, bool showsMic) = 0;
    virtual void hide() = 0;
};

// How the engine opens the windows.
class WindowEntry {
public:
    virtual ~WindowEntry() = default;

    virtual void showMainWindow() = 0;
    virtual void showSetup(bool fromStart) = 0;
};

// The application-update service.
class UpdateService {
public:
    virtual ~UpdateService() = default;

    virtual void start() = 0;
    virtual void checkForUpdates() = 0;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
};

} // namespace sagwerk
