#pragma once

#include "engine/SpeechEngine.h"
#include "platform/TaskGroup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace sagwerk {

class PeerOwner;
class SerialQueue;

// The client of whisper.cpp's whisper-server: runs it as a child process on
// the loopback address with the selected model and posts recordings to it.
class WhisperEngine final : public SpeechEngine {
public:
    struct Options {
        std::uint16_t port = 8178;
        // The server executable; empty: the first executable of binaries().
        QString binary;
        // The model file to run; unset: the selected catalogue model.
        std::function<QString()> model;
        // Tells whether the server that accepted an upload is our user's;
        // without it no recording is sent.
        std::shared_ptr<const PeerOwner> peerOwner;
    };

    // The German messages a failed recognition shows.
    static EngineError badResponse(int status);
    static EngineError binaryMissing();
    static EngineError modelMissing();
    static EngineError crashed();
    static EngineError unreachable();
    static EngineError portTaken(std::uint16_t port);

    explicit WhisperEngine(Options options);
    // Stops for good (see terminateServer).
    ~WhisperEngine() override;

    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    void start() override;
    void restart() override;
    Result<QString> transcribe(const QString& wavPath, const QString& language,
                               const QString& prompt) override;
    void terminateServer() override;

    // The possible server executables, in the order they are tried: beside
    // this program, then /usr/local/bin and /usr/bin; only existing ones.
    static QStringList binaries();
    // The server's standard error: whisper-server.log in the data folder.
    static QString logPath();
    // The "-t" argument: the active cores, at most 8.
    static QString threadCount(long activeCores);
    // The server's nine arguments for a model file.
    QStringList arguments(const QString& model) const;

    // One recognition request's boundary and body.
    struct Request {
        QByteArray boundary;
        QByteArray body;
    };
    static Request makeRequest(const QByteArray& wav, const QString& language, const QString& prompt,
                               QByteArray boundary = {});

    // What one upload got back.
    struct Answer {
        int curlCode = 0; // 0 when an answer arrived
        long status = 0;  // the HTTP status
        QByteArray body;
        QString refusal; // why the upload was not sent, if it was not
        // The user owning the server, when it was another user's.
        std::optional<uid_t> otherUser;
    };
    // Posts a request to the server once (no launch, no retry).
    Answer post(const Request& request) const;

    // Starts the server unless ours runs with the selected model, and waits
    // until it answers.
    std::optional<EngineError> ensureRunning();
    // Ends our child and any stale server on the port, and waits until the
    // port stops answering. No server is launched meanwhile.
    void shutDownServer();
    // The server answers on the port, whatever it says.
    bool isUp() const;

    // Our running child's process id (tests).
    std::optional<pid_t> serverPid();

private:
    class Child;

    QString selectedModel() const;
    bool ownsServer(const QString& model);
    struct Launch {
        std::shared_ptr<Child> child;
        bool fresh = false; // started by this call
    };
    // Under serverMutex_: our child with the selected model, launched if
    // need be after ending whatever else serves the port.
    Result<Launch> serverForSelectedModel();
    Result<Launch> launch();
    void shutDownLocked();
    // Waits, unless the engine is being destroyed; false then.
    bool sleep(int milliseconds);
    QString base() const;

    const Options options_;
    // Forks every server, on a thread that lives as long as the engine: the
    // kernel ends a child with the thread that forked it, so a short-lived
    // task must not be that thread.
    std::unique_ptr<SerialQueue> launcher_;

    // Held across a whole shutdown (terminate, wait, pkill, port silent) and
    // a whole launch, so a shutdown never ends a server started meanwhile.
    std::mutex serverMutex_;
    std::mutex lock_; // guards process_ and loadedModel_
    std::shared_ptr<Child> process_;
    QString loadedModel_;
    // Counted under serverMutex_; read without it.
    std::atomic_uint launches_{0};
    std::atomic_uint shutdowns_{0};

    // The launches in the background. Stopped at quit, which also ends the
    // requests under way and the waits.
    TaskGroup tasks_{"sag-werk.speech"};
    std::mutex sleepMutex_;
    std::condition_variable_any sleepSignal_;
};

} // namespace sagwerk
