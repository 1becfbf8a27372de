#include "platform/linux/AtspiFocusTracker.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace sagwerk {

namespace {

const QString focusedEvent = QStringLiteral("object:state-changed:focused");
const QString eventInterface = QStringLiteral("org.a11y.atspi.Event.Object");
const QString stateChangedSignal = QStringLiteral("StateChanged");

// An application announces a window's root pane or a toolbar together with
// the element inside it; a few are enough to reach the one that still holds
// the focus.
constexpr qsizetype keptPerApplication = 8;

} // namespace

AtspiFocusTracker::AtspiFocusTracker(QObject* parent)
    : QObject(parent) {}

bool AtspiFocusTracker::listen(const QDBusConnection& bus) {
    recent_.clear();
    generations_.clear();
    QDBusConnection connection = bus;
    // Only focus changes are matched: other listeners' state events (a
    // screen reader's) stay with the bus and do not wake this program.
    if (!connection.connect(QString(), QString(), eventInterface, stateChangedSignal,
                            {QStringLiteral("focused")}, QString(), this, SLOT(stateChanged(QDBusMessage))))
        return false;
    // Not waited for: the registry's answer carries nothing, and the
    // toolkits start sending once it has told them.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    message.setArguments({focusedEvent, QStringList()});
    return connection.send(message);
}

void AtspiFocusTracker::stateChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QStringLiteral("focused"))
        return;
    apply(message.service(), message.path(), arguments.at(1).toInt() != 0);
}

void AtspiFocusTracker::apply(const QString& service, const QString& path, bool gained) {
    if (service.isEmpty() || path.isEmpty())
        return;
    QStringList& kept = recent_[service];
    kept.removeAll(path);
    if (gained) {
        kept.prepend(path);
        if (kept.size() > keptPerApplication)
            kept.resize(keptPerApplication);
        ++generations_[service];
    }
    if (kept.isEmpty())
        recent_.remove(service);
}

void AtspiFocusTracker::note(const QString& service, const QString& path) {
    QStringList& kept = recent_[service];
    kept.removeAll(path);
    kept.prepend(path);
    if (kept.size() > keptPerApplication)
        kept.resize(keptPerApplication);
}

void AtspiFocusTracker::forget(const QString& service) {
    recent_.remove(service);
    generations_.remove(service);
}

void AtspiFocusTracker::keepOnly(const QSet<QString>& services) {
    recent_.removeIf([&](const auto& entry) { return !services.contains(entry.key()); });
    generations_.removeIf([&](const auto& entry) { return !services.contains(entry.key()); });
}

} // namespace sagwerk
