#pragma once

#include "platform/FocusProbe.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

class QDBusConnection;

namespace sagwerk {

class AtspiFocusTracker;
class XDisplay;

// The focused element through AT-SPI: the X focus window's _NET_WM_PID, the
// accessible applications of that process, and in them the element with the
// FOCUSED state. The element the application last announced as focused is
// checked first (a few calls, however large the application); only when none
// holds the focus is the application asked to search (its Collection
// interface, else a walk through its tree). Every lookup ends within about
// 0.3 s, and an application that used that up is not searched again until
// it announces a focus. Trusted means the accessibility bus is reachable.
// Talks to the bus with QtDBus, main thread only.
class AtspiFocusProbe final : public FocusProbe {
public:
    // The accessibility bus is found through the session bus of the
    // environment, or through the one at sessionBusAddress.
    explicit AtspiFocusProbe(QString sessionBusAddress = {});
    ~AtspiFocusProbe() override;
    AtspiFocusProbe(const AtspiFocusProbe&) = delete;
    AtspiFocusProbe& operator=(const AtspiFocusProbe&) = delete;

    bool isTrusted() const override;
    std::optional<FocusedElement> focusedElement() const override;

    // Whether the focused element is a terminal by its AT-SPI role. Reuses the
    // lookup just made for the focus test when the focus is still there.
    bool focusIsTerminal() const;

    // The program's role for an AT-SPI role, `other` when none fits. The
    // parent's role tells a menu of the menu bar from a submenu.
    static FocusRole roleOf(unsigned role, bool editable, unsigned parentRole);

    struct Found {
        unsigned role = 0; // AT-SPI role
        bool editable = false;
        unsigned parentRole = 0;
        // In one of this program's own windows.
        bool own = false;
        // Where it lives on the bus; empty for our own.
        QString service;
        QString path;
    };

private:
    QDBusConnection accessibilityBus() const;
    QString accessibilityBusAddress() const;
    std::optional<Found> lookUp() const;
    std::optional<Found> ownFocus() const;

    QString sessionBusAddress_;
    QString connectionName_;
    std::unique_ptr<XDisplay> x_;
    // Unique bus names are never reused while the bus runs.
    mutable QHash<QString, qint64> processes_;
    std::unique_ptr<AtspiFocusTracker> tracker_;
    // Applications whose search used up the time, with the tracker's
    // generation then: not searched again until they announce a focus.
    mutable QHash<QString, quint64> spent_;
    // Applications without the Collection interface (Qt's): walked.
    mutable QSet<QString> withoutCollection_;

    struct Last {
        unsigned long window = 0;
        QElapsedTimer when;
        std::optional<Found> found;
    };
    mutable Last last_;
};

} // namespace sagwerk
