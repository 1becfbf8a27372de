#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace sagwerk {

// One running sag-werk per user and display: a second start tells the first
// one to reopen and then exits.
//
// Who runs is decided by an advisory lock on a file beside the socket, held
// for the life of the process: the kernel lets it go however the owner ends,
// so a socket file without a lock holder is stale and one with a holder is
// never touched. begin() uses plain system calls only, so a second start
// hands over before it builds any GUI object or talks to the X server.
//
// Both lie where no other user can make a file first: the runtime folder,
// else the data folder. Every running instance of the user, whatever its
// display, also holds a shared lock on one more file there, so a clean-up
// of what a killed instance left behind can wait until it runs alone.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Start {
        first,        // this process owns the lock and listens
        handedOver,   // the running instance took the reopen request
        notAnswering, // an instance holds the lock but gave no trusted answer
        unavailable,  // no lock or no socket could be had: run without one
    };

    explicit SingleInstance(QString socketPath = defaultSocketPath(),
                            QString runningLockPath = defaultRunningLockPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens, or hands the start over to its holder.
    Start begin(int answerTimeoutMs = 2000);
    // With the event loop running: serves later starts on the socket begin() made.
    void serve();

    // Runs `cleanUp` only when no other instance of this user runs, on any
    // display; from then on this one counts as running for the others' own
    // clean-up, until it ends.
    void cleanUpIfAlone(const std::function<void()>& cleanUp);

    // Sends the reopen request to whoever listens on the socket; true only
    // when a process of this user answered that it took it.
    bool notifyRunningInstance(int timeoutMs = 2000) const;

    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return socketPath_ + QStringLiteral(".lock"); }
    static QString defaultSocketPath();
    static QString defaultRunningLockPath();

signals:
    void reopenRequested();

private:
    bool takeLock();
    // Opens a lock file of ours at `path`, never another user's; -1 on failure.
    static int openLockFile(const QString& path);
    bool listenOnSocket();

    QString socketPath_;
    QString runningLockPath_;
    int lockFd_ = -1;
    int runningFd_ = -1;
    int listenFd_ = -1;
    QLocalServer* server_ = nullptr;
};

} // namespace sagwerk
