#pragma once

// An X server of a test's own beside the headless desktop's: another display
// of the same user (as a VNC or x2go session is), or one the test ends as a
// log-out ends the user's.

#include <QProcess>
#include <QString>

namespace sagwerk::test {

class OwnXServer final {
public:
    OwnXServer() {
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
        QByteArray number;
        while (!number.contains('\n') && xvfb_.waitForReadyRead(10000))
            number += xvfb_.readAllStandardOutput();
        if (!number.trimmed().isEmpty())
            name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~OwnXServer() { end(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // Its display name; empty when it did not start.
    QString name() const { return name_; }

    void end() {
        if (xvfb_.state() == QProcess::NotRunning)
            return;
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000))
            xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }

private:
    QProcess xvfb_;
    QString name_;
};

} // namespace sagwerk::test
