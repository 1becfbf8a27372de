#pragma once

// Another program owning the clipboard (or the primary selection): xclip
// serving one file under one target, in the foreground, so the test can stop
// it like a hung program and end it afterwards.

#include "support/Eventually.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <csignal>

namespace sagwerk::test {

class ClipboardOwner final {
public:
    ClipboardOwner(const QString& selection, const QString& target, const QByteArray& data) {
        const QString file = dir_.filePath(QStringLiteral("content"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            return;
        out.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // -verbose keeps it in the foreground and tells when it serves.
        process_.start(QStringLiteral("xclip"),
                       {QStringLiteral("-verbose"), QStringLiteral("-selection"), selection,
                        QStringLiteral("-t"), target, QStringLiteral("-i"), file});
        serving_ = process_.waitForStarted(5000) && eventually([&] { return requests() >= 1; }, 10000);
    }
    ~ClipboardOwner() {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
        process_.kill();
        process_.waitForFinished(5000);
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // It owns the selection and waits for requests.
    bool serving() const { return serving_; }
    bool running() const { return process_.state() == QProcess::Running; }
    // Stops it as a hung program is: it keeps the selection and answers
    // nothing.
    void hang() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }

    // How many requests it has been ready for: one at the start, one more
    // after each request it served.
    int requests() {
        output_ += process_.readAll();
        return static_cast<int>(output_.count("Waiting for selection request number"));
    }

    // Random bytes, which nothing compresses or mistakes for a smaller image.
    static QByteArray noise(qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(41);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        return bytes;
    }
    static QByteArray digest(const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray output_;
    bool serving_ = false;
};

} // namespace sagwerk::test
