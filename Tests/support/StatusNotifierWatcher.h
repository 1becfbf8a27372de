#pragma once

// A desktop panel's side of the tray over D-Bus: a StatusNotifierWatcher on
// the session bus (with it present, Qt exports its tray icons as
// StatusNotifierItems) and the menu read as such a panel reads it.

#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <optional>

namespace sagwerk::test {

class StatusNotifierWatcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Takes the watcher's name on the session bus; see registered().
    StatusNotifierWatcher();
    ~StatusNotifierWatcher() override;
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    bool registered() const { return registered_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // Bus names of the items registered so far.
    QStringList items() const { return items_; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    bool registered_ = false;
    QStringList items_;
};

// The item's menu as com.canonical.dbusmenu's GetLayout gives it, read as a
// panel shows it: one label per item with dbusmenu's underscores taken out
// ("__" a plain "_", a single one marks the next letter), a submenu's items
// as "submenu/item", separators as "---", disabled items with " (aus)",
// ticked ones with " ✓". Many panels read it without announcing an opening
// first; with `opening` the read follows AboutToShow of the root, as others
// do. None when the item or its menu does not answer.
std::optional<QStringList> statusNotifierMenu(const QString& itemService, bool opening = false);

// Chooses the item shown as `label` (as statusNotifierMenu writes it, without
// the suffixes), as a panel does on a click. False when there is no such item
// or the menu does not answer.
bool clickStatusNotifierMenuItem(const QString& itemService, const QString& label);

} // namespace sagwerk::test
