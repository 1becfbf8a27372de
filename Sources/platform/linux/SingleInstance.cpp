#include "platform/linux/SingleInstance.h"

#include "stores/Paths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace sagwerk {

namespace {

constexpr int timeoutMs = 2000;
const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");

// One instance per X display: a second desktop session of the same user gets its own.
QString displaySuffix() {
    QString display = qEnvironmentVariable("DISPLAY");
    display.replace(QLatin1Char('/'), QLatin1Char('_'));
    return display.isEmpty() ? QString() : QStringLiteral("-") + display;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() {
    return Paths::temporaryDirectory() + QStringLiteral("/sag-werk-") + QString::number(::getuid()) +
           displaySuffix() + QStringLiteral(".sock");
}

bool SingleInstance::notifyRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(reopenMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The first instance answers once it has taken the request.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // Only our own user may talk to it, even when the folder is the shared /tmp.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        // A socket left behind by a crashed instance: nobody answered, so take it over.
        QLocalServer::removeServer(socketPath());
        if (!server_->listen(socketPath()))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == reopenMessage) {
                    socket->write("ok\n");
                    socket->flush();
                    emit reopenRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace sagwerk
