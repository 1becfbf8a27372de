/*
 * Plays the panel's side of the tray on the session bus. StatusNotifierWatcher takes the watcher's
 * name and object so that items can register and be listed. The free functions read an item's menu
 * as a panel would: they ask for its Menu property, optionally send AboutToShow, and fetch the
 * whole layout with GetLayout. They then flatten it, depth first, into Items whose paths join the
 * labels with '/'. A click looks up an item by that path and sends it a dbusmenu Event, and each
 * call blocks for at most callLimitMs.
 */
#include "support/StatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <algorithm>
#include <vector>

namespace sagwerk::test {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int callLimitMs = 3000;

// A dbusmenu label as a panel shows it: "__" is a plain "_", a single "_"
// marks the letter after it and is not shown.
QString shownLabel(const QString& wire) {
    QString shown;
    for (qsizetype i = 0; i < wire.size(); ++i) {
        // An underscore skips to the next character, which is always kept, so "A_b__c" gives
        // "Ab_c". A trailing "_" has no next character and stays.
        if (wire.at(i) == QLatin1Char('_') && i + 1 < wire.size())
            ++i;
        shown += wire.at(i);
    }
    return shown;
}

struct Item {
    int id;
    QString path; // as a panel shows it, without the suffixes
    QString line; // with them
};

// One (ia{sv}av) layout item and, below it, its children.
void readLayout(const QDBusArgument& argument, const QString& prefix, std::vector<Item>& out) {
    int id = 0;
    QVariantMap properties;
    // The structure holds the id, the property map and then the array of children, read in that
    // order. Each child is a variant that wraps the same structure.
    argument.beginStructure();
    argument >> id >> properties;
    const bool separator = properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
    const QString label =
        separator ? QStringLiteral("---") : shownLabel(properties.value(QStringLiteral("label")).toString());
    QString suffix;
    // Only an explicit false marks an item disabled; without the key, the item counts as enabled.
    if (properties.contains(QStringLiteral("enabled")) &&
        !properties.value(QStringLiteral("enabled")).toBool())
        suffix += QStringLiteral(" (aus)");
    // A toggle-state of 1 means ticked; other values and a missing key add nothing.
    if (properties.value(QStringLiteral("toggle-state")).toInt() == 1)
        suffix += QStringLiteral(" ✓");
    // The root (id 0) has no label of its own.
    const QString path = id == 0 ? QString() : prefix + label;
    if (id != 0)
        out.push_back({id, path, path + suffix});
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // Top-level items get no prefix, so an item "Klein" under "Modell" gets the path
        // "Modell/Klein".
        readLayout(child.variant().value<QDBusArgument>(),
                   path.isEmpty() ? QString() : path + QLatin1Char('/'), out);
    }
    argument.endArray();
    argument.endStructure();
}

// Where the item keeps its menu, as a panel finds it; empty when it does not answer.
QString menuPath(QDBusConnection& bus, const QString& itemService) {
    QDBusMessage get = QDBusMessage::createMethodCall(itemService, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menuReply = bus.call(get, QDBus::Block, callLimitMs);
    if (menuReply.type() != QDBusMessage::ReplyMessage || menuReply.arguments().isEmpty())
        return {};
    const QVariant menuValue = menuReply.arguments().front().value<QDBusVariant>().variant();
    // The path arrives either as an object path or as a QDBusArgument still to be read, and both
    // forms are handled.
    return menuValue.canConvert<QDBusObjectPath>()
               ? menuValue.value<QDBusObjectPath>().path()
               : qdbus_cast<QDBusObjectPath>(menuValue.value<QDBusArgument>()).path();
}

std::optional<std::vector<Item>> menuItems(const QString& itemService, bool opening) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString path = menuPath(bus, itemService);
    if (path.isEmpty())
        return std::nullopt;
    const QString interface = QStringLiteral("com.canonical.dbusmenu");
    if (opening) {
        QDBusMessage about =
            QDBusMessage::createMethodCall(itemService, path, interface, QStringLiteral("AboutToShow"));
        about << 0;
        if (bus.call(about, QDBus::Block, callLimitMs).type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
    }
    QDBusMessage layout =
        QDBusMessage::createMethodCall(itemService, path, interface, QStringLiteral("GetLayout"));
    // Parent 0 is the root, a depth of -1 asks for every level, and an empty name list asks for
    // every property.
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(layout, QDBus::Block, callLimitMs);
    // The reply carries a revision and then the layout, so exactly two arguments are required and
    // the second one is read.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    std::vector<Item> items;
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), QString(), items);
    return items;
}

} // namespace

StatusNotifierWatcher::StatusNotifierWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // True only if the bus is up, the object is exported and the name is taken. Because && stops
    // at the first failure, the name is never requested once the export fails.
    registered_ = bus.isConnected() &&
                  bus.registerObject(watcherPath, this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                         QDBusConnection::ExportAllProperties) &&
                  bus.registerService(watcherService);
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (registered_)
        bus.unregisterService(watcherService);
    // Runs even when registration stopped partway, since the export may have succeeded.
    bus.unregisterObject(watcherPath);
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
    // Some items pass their object path and mean the calling connection.
    const QString name =
        service.startsWith(QLatin1Char('/')) && calledFromDBus() ? message().service() : service;
    // Registering the same name again keeps one entry but still emits the signal.
    if (!items_.contains(name))
        items_ << name;
    emit StatusNotifierItemRegistered(name);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {
    // The host's name is ignored; IsStatusNotifierHostRegistered reports true regardless.
    emit StatusNotifierHostRegistered();
}

std::optional<QStringList> statusNotifierMenu(const QString& itemService, bool opening) {
    const auto items = menuItems(itemService, opening);
    if (!items)
        return std::nullopt;
    QStringList lines;
    for (const Item& item : *items)
        lines << item.line;
    return lines;
}

bool clickStatusNotifierMenuItem(const QString& itemService, const QString& label) {
    const auto items = menuItems(itemService, false);
    if (!items)
        return false;
    const auto item =
        std::find_if(items->begin(), items->end(), [&](const Item& i) { return i.path == label; });
    if (item == items->end())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage event =
        QDBusMessage::createMethodCall(itemService, menuPath(bus, itemService),
                                       QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    // The arguments are the item id, the event name, the data as a variant holding 0, and a
    // timestamp of 0.
    event << item->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    return bus.call(event, QDBus::Block, callLimitMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace sagwerk::test
