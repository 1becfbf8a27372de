#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <sys/types.h>

class QSocketNotifier;

namespace sagwerk {

// One running sag-werk per user: a second start on the same display tells
// the first one to reopen and then exits; one on another display is told
// where the program runs and starts nothing. Two instances of one user would
// each write their own history and statistics over the other's and end each
// other's speech server.
//
// Who runs is decided by an advisory lock on a file beside the socket, held
// for the life of the process: the kernel lets it go however the owner ends,
// so a socket file without a lock holder is stale and one with a holder is
// never touched. begin() uses plain system calls only, so a second start
// hands over before it builds any GUI object or talks to the X server.
//
// Both lie where no other user can make a file first: the runtime folder,
// else the data folder; what another user left there all the same (a folder
// that was open to others once) is removed, never used. Every running
// instance of the user also holds a shared lock on one more file there, so a
// clean-up of what a killed instance left behind can wait until it runs alone.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Start {
        first,        // this process owns the lock and listens
        handedOver,   // the running instance took the reopen request
        elsewhere,    // the running instance shows on another display (runningDisplay())
        notAnswering, // an instance holds the lock but gave no trusted answer
        unavailable,  // no lock or no socket could be had: run without one
    };

    explicit SingleInstance(QString socketPath = defaultSocketPath(),
                            QString runningLockPath = defaultRunningLockPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The display this instance shows on, or a start asks for: DISPLAY.
    void setDisplay(const QString& display) { display_ = display; }

    // Takes the lock and listens, or hands the start over to its holder. A
    // holder that has let go of its socket is quitting: the start waits for
    // its lock, at most `quitWaitMs`, and then runs.
    Start begin(int answerTimeoutMs = 2000, int quitWaitMs = 10000);
    // With the event loop running: serves later starts on the socket begin()
    // made, and makes it anew (with the lock file) when someone removes it.
    void serve();
    // At quit: later starts no longer wait for an answer but for the lock,
    // which goes with the process.
    void stopServing();

    // Runs `cleanUp` only when no other instance of this user runs; from then
    // on this one counts as running for the others' own clean-up, until it ends.
    void cleanUpIfAlone(const std::function<void()>& cleanUp);

    // Sends the reopen request to whoever listens on the socket; true only
    // when a process of this user answered that it took it.
    bool notifyRunningInstance(int timeoutMs = 2000) const;

    // After Start::elsewhere: the display the running instance shows on.
    QString runningDisplay() const { return runningDisplay_; }

    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return socketPath_ + QStringLiteral(".lock"); }
    static QString defaultSocketPath();
    static QString defaultRunningLockPath();

signals:
    void reopenRequested();

private:
    enum class Asked { ok, otherDisplay, refused, nobodyListens };
    Asked ask(int timeoutMs) const;
    bool takeLock();
    void closeLock();
    // Whether the lock file at lockPath() is still the one we hold.
    bool lockStillOurs() const;
    bool socketStillOurs() const;
    // Opens a lock file of ours at `path`, never another user's; -1 on failure.
    static int openLockFile(const QString& path);
    bool listenOnSocket();
    void acceptConnections();
    void watchFolder();
    void keepFilesInPlace();

    QString socketPath_;
    QString runningLockPath_;
    QString display_;
    mutable QString runningDisplay_;
    int lockFd_ = -1;
    int runningFd_ = -1;
    int listenFd_ = -1;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    int watchFd_ = -1;
    QSocketNotifier* acceptor_ = nullptr;
    QSocketNotifier* watcher_ = nullptr;
};

} // namespace sagwerk
