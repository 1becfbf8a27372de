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

// The item's menu as com.canonical.dbusmenu's GetLayout gives it, without
// announcing an opening first: one label per item, a submenu's items as
// "submenu/item", separators as "---", disabled items with " (aus)".
// None when the item or its menu does not answer.
std::optional<QStringList> statusNotifierMenu(const QString& itemService);

} // namespace sagwerk::test
