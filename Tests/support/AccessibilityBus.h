#pragma once

// Another program's user interface as assistive technology sees it: its
// accessible objects on the AT-SPI bus, found by role and name and acted on
// through their actions. Also where its tray icon sits on the screen.

#include <QPoint>
#include <QRect>
#include <QString>

#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The name of the first selected object below such an object, showing or
    // not: the chosen entry in a closed picker's list.
    std::optional<QString> selectedItem(qint64 pid, const QString& role, const QString& name);
    // Replaces the text of such an object as a screen reader's editing does;
    // false when there is none or it refused.
    bool setText(qint64 pid, const QString& role, const QString& name, const QString& text);
    // The showing objects of `pid`, one "role: name" line each, indented by depth.
    QString dump(qint64 pid);

    // One object as a screen reader reads it.
    struct Node {
        QString role;
        QString name;
        QStringList states;     // AT-SPI state names: "checked", "focused" ...
        QStringList actions;    // "Press", "Toggle" ...
        QStringList labelledBy; // the names of the objects that label it
        QString parentRole;
        QString description;
        bool has(const QString& state) const { return states.contains(state); }
    };
    // Every showing object of `pid`, depth first.
    std::vector<Node> nodes(qint64 pid);
    // The first showing object with this role and name.
    std::optional<Node> node(qint64 pid, const QString& role, const QString& name);
    // The object that holds the keyboard focus.
    std::optional<Node> focused(qint64 pid);
    // Runs the action of this name of the first showing object with this
    // role and name; false when there is none.
    bool act(qint64 pid, const QString& role, const QString& name, const QString& action);

private:
    bool connected_ = false;
};

// The names of the objects that reported an AT-SPI event ("object:state-
// changed:focused") with detail 1, from the moment of construction on; only
// objects of `roles` when given.
class BusEvents {
public:
    explicit BusEvents(const char* event, QStringList roles = {});
    ~BusEvents();
    BusEvents(const BusEvents&) = delete;
    BusEvents& operator=(const BusEvents&) = delete;

    // Waits (running the event loop) until a name containing `text` came.
    bool heard(const QString& text, int limitMs);
    QStringList all() const { return heard_; }
    void forget() { heard_.clear(); }

    struct Listener;

private:
    std::unique_ptr<Listener> listener_;
    QStringList heard_;
};

// What a screen reader speaks unasked: notification and alert objects shown.
class Announcements final : public BusEvents {
public:
    Announcements()
        : BusEvents("object:state-changed:showing",
                    {QStringLiteral("notification"), QStringLiteral("alert")}) {}
};

// Where the keyboard focus went, one name per move.
class FocusTrail final : public BusEvents {
public:
    FocusTrail()
        : BusEvents("object:state-changed:focused") {}
};

// The screen centre of the process's icon in the XEmbed tray.
std::optional<QPoint> trayIconCentre(qint64 pid);

} // namespace sagwerk::test
