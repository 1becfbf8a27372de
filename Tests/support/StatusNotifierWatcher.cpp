#include "support/StatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace sagwerk::test {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int callLimitMs = 3000;

// One (ia{sv}av) layout item and, below it, its children.
void readLayout(const QDBusArgument& argument, const QString& prefix, QStringList& out) {
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    QString label = properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator")
                        ? QStringLiteral("---")
                        : properties.value(QStringLiteral("label")).toString();
    if (properties.contains(QStringLiteral("enabled")) &&
        !properties.value(QStringLiteral("enabled")).toBool())
        label += QStringLiteral(" (aus)");
    // The root (id 0) has no label of its own.
    const QString path = id == 0 ? QString() : prefix + label;
    if (id != 0)
        out << path;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        readLayout(child.variant().value<QDBusArgument>(),
                   path.isEmpty() ? QString() : path + QLatin1Char('/'), out);
    }
    argument.endArray();
    argument.endStructure();
}

} // namespace

StatusNotifierWatcher::StatusNotifierWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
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
    bus.unregisterObject(watcherPath);
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
    // Some items pass their object path and mean the calling connection.
    const QString name =
        service.startsWith(QLatin1Char('/')) && calledFromDBus() ? message().service() : service;
    if (!items_.contains(name))
        items_ << name;
    emit StatusNotifierItemRegistered(name);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {
    emit StatusNotifierHostRegistered();
}

std::optional<QStringList> statusNotifierMenu(const QString& itemService) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Where the item keeps its menu, as a panel finds it.
    QDBusMessage get = QDBusMessage::createMethodCall(itemService, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menuReply = bus.call(get, QDBus::Block, callLimitMs);
    if (menuReply.type() != QDBusMessage::ReplyMessage || menuReply.arguments().isEmpty())
        return std::nullopt;
    const QVariant menuValue = menuReply.arguments().front().value<QDBusVariant>().variant();
    const QString menuPath = menuValue.canConvert<QDBusObjectPath>()
                                 ? menuValue.value<QDBusObjectPath>().path()
                                 : qdbus_cast<QDBusObjectPath>(menuValue.value<QDBusArgument>()).path();
    if (menuPath.isEmpty())
        return std::nullopt;

    QDBusMessage layout = QDBusMessage::createMethodCall(
        itemService, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(layout, QDBus::Block, callLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    QStringList labels;
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), QString(), labels);
    return labels;
}

} // namespace sagwerk::test
