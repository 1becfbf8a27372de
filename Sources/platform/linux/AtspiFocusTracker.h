#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QDBusConnection;
class QDBusMessage;

namespace sagwerk {

// The objects that took the keyboard focus, as the applications announce it
// on the accessibility bus ("object:state-changed:focused"), kept per
// application as they come: the focus test then asks a large application
// about a few objects instead of walking its whole tree. The toolkits send
// these events only while someone listens for them, so listening registers
// with the accessibility registry. Nothing is polled: the program wakes once
// per focus change somewhere on the desktop. Main thread only.
class AtspiFocusTracker final : public QObject {
    Q_OBJECT

public:
    explicit AtspiFocusTracker(QObject* parent = nullptr);

    // Listens on `bus` from now on; what an earlier bus told is forgotten.
    bool listen(const QDBusConnection& bus);

    // The applications (unique bus names) that told of a focus.
    QStringList services() const { return recent_.keys(); }
    // The objects of `service` that took the focus and have not reported
    // losing it, newest first.
    QStringList recent(const QString& service) const { return recent_.value(service); }
    // A focused object found by asking, kept as if it had been announced.
    void note(const QString& service, const QString& path);
    // Focus events of `service` so far: tells whether it spoke since.
    quint64 generation(const QString& service) const { return generations_.value(service); }
    // Applications that left the bus go.
    void keepOnly(const QSet<QString>& services);
    void forget(const QString& service);

    // What one event does to the kept objects; `gained` is its first detail.
    void apply(const QString& service, const QString& path, bool gained);

private slots:
    void stateChanged(const QDBusMessage& message);

private:
    QHash<QString, QStringList> recent_;
    QHash<QString, quint64> generations_;
};

} // namespace sagwerk
