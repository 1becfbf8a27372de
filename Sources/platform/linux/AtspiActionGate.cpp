#include "platform/linux/AtspiActionGate.h"

#include "platform/ModalWindows.h"
#include "stores/DiagLog.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace sagwerk::AtspiActionGate {

namespace {

// Where Qt's bridge serves the accessible objects, on the connection it
// names "a11y".
const QString objectsPath = QStringLiteral("/org/a11y/atspi/accessible");
const QString connectionName = QStringLiteral("a11y");

// The calls that only read: AT-SPI names them Get…, Is…, Contains; copying
// text changes nothing either.
bool onlyReads(const QDBusMessage& message) {
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties"))
        return member != QLatin1String("Set");
    return member.startsWith(QLatin1String("Get")) || member.startsWith(QLatin1String("Is")) ||
           member == QLatin1String("Contains") || member == QLatin1String("CopyText") ||
           member == QLatin1String("Introspect");
}

// The object a path names; none for the application itself.
QAccessibleInterface* interfaceAt(const QString& path) {
    bool ok = false;
    const QAccessible::Id id = path.section(QLatin1Char('/'), -1).toUInt(&ok);
    return ok ? QAccessible::accessibleInterface(id) : nullptr;
}

// The window of the object a path names; none for the application itself.
QWindow* windowAt(const QString& path) {
    for (QAccessibleInterface* iface = interfaceAt(path); iface; iface = iface->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(iface->object()))
            return widget->window()->windowHandle();
        if (auto* window = qobject_cast<QWindow*>(iface->object()))
            return window;
    }
    return nullptr;
}

// Qt's line edits give no span for the attributes of their text, an empty
// run at every offset; Orca joins the runs it is given and so drops a
// field's last character ("mf" for "mfg"). A text without attributes is one
// run from its start to its end. Answers the call; false to leave it to Qt.
bool answerAttributeRun(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != QLatin1String("org.a11y.atspi.Text") ||
        (message.member() != QLatin1String("GetAttributeRun") &&
         message.member() != QLatin1String("GetAttributes")) ||
        message.arguments().isEmpty())
        return false;
    QAccessibleInterface* iface = interfaceAt(message.path());
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    if (!text)
        return false;
    int start = 0;
    int end = 0;
    if (!text->attributes(message.arguments().constFirst().toInt(), &start, &end).isEmpty() || start != end)
        return false;
    const QMap<QString, QString> none;
    connection.send(message.createReply({QVariant::fromValue(none), 0, text->characterCount()}));
    return true;
}

class Gate final : public QDBusVirtualObject {
public:
    explicit Gate(QDBusVirtualObject* bridge)
        : bridge_(bridge) {}

    QString introspect(const QString& path) const override {
        return bridge_ ? bridge_->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (!bridge_)
            return false;
        if (!onlyReads(message)) {
            const QWindow* window = windowAt(message.path());
            if (window && blockedByModal(window)) {
                if (message.isReplyRequired())
                    connection.send(
                        message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
                            ? message.createErrorReply(QDBusError::AccessDenied,
                                                       QStringLiteral("blocked by a modal dialog"))
                            : message.createReply(false));
                return true;
            }
        }
        if (answerAttributeRun(message, connection))
            return true;
        return bridge_->handleMessage(message, connection);
    }

private:
    QPointer<QDBusVirtualObject> bridge_;
};

// Puts the gate in front of the bridge's objects, once they are served.
void stepIn() {
    QDBusConnection connection(connectionName);
    if (!connection.isConnected())
        return;
    auto* bridge = qobject_cast<QDBusVirtualObject*>(connection.objectRegisteredAt(objectsPath));
    if (!bridge || dynamic_cast<Gate*>(bridge))
        return;
    qDBusRegisterMetaType<QMap<QString, QString>>();
    auto* gate = new Gate(bridge);
    gate->setParent(bridge);
    connection.unregisterObject(objectsPath);
    if (!connection.registerVirtualObject(objectsPath, gate, QDBusConnection::SubPath)) {
        connection.registerVirtualObject(objectsPath, bridge, QDBusConnection::SubPath);
        delete gate;
        DiagLog::write(QStringLiteral("Bedienungshilfen: Schutz modaler Dialoge nicht aktiv"));
    }
}

// The bridge serves its objects right after it reports itself active.
class Watch final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active)
            QTimer::singleShot(0, qApp, &stepIn);
    }
};

} // namespace

void install() {
    static Watch watch;
    QAccessible::installActivationObserver(&watch);
    if (QAccessible::isActive())
        QTimer::singleShot(0, qApp, &stepIn);
}

} // namespace sagwerk::AtspiActionGate
