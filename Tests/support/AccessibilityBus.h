#pragma once

// Another program's user interface as assistive technology sees it: its
// accessible objects on the AT-SPI bus, found by role and name and acted on
// through their actions. Also where its tray icon sits on the screen.

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace sagwerk::test {

class AccessibilityBus final {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool connected() const { return connected_; }

    // Runs the first action ("Press", "Click" ...) of the first showing
    // object of `pid` with this role name ("push button", "menu item") and
    // accessible name; false when there is none (yet).
    bool press(qint64 pid, const QString& role, const QString& name);
    // Whether such an object shows.
    bool showing(qint64 pid, const QString& role, const QString& name);
    // What a hand and an eye need of one object: where it lies on the screen,
    // whether it takes input and whether it has the keyboard focus.
    struct Element {
        QRect screen;
        bool enabled = false;
        bool focused = false;
    };
    // The first showing object of `pid` with this role name and accessible
    // name; none when there is none (yet).
    std::optional<Element> element(qint64 pid, const QString& role, const QString& name);
    // The text such an object holds (a text field's content).
    std::optional<QString> text(qint64 pid, const QString& role, const QString& name);
    // The showing objects of `pid`, one "role: name" line each, indented by depth.
    QString dump(qint64 pid);

private:
    bool connected_ = false;
};

// The screen centre of the process's icon in the XEmbed tray.
std::optional<QPoint> trayIconCentre(qint64 pid);

} // namespace sagwerk::test
