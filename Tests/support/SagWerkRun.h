#pragma once

// The real program started as a user starts it, with a home of its own: HOME,
// the XDG folders and a private runtime folder (its single-instance socket
// and its recordings in progress) all below one folder.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace sagwerk::test {

class SagWerkRun final {
public:
    // The folders below `home` follow the XDG defaults, so a home that is this
    // process's own (see TestEnvironment) shares its data folder with it.
    explicit SagWerkRun(const QString& home);
    // Ends the program if it still runs.
    ~SagWerkRun();
    SagWerkRun(const SagWerkRun&) = delete;
    SagWerkRun& operator=(const SagWerkRun&) = delete;

    QString home() const { return home_; }
    QString dataDirectory() const;
    QString settingsDirectory() const;
    QString runtimeDirectory() const;
    QString audioDirectory() const;
    QProcessEnvironment& environment() { return environment_; }

    // A home as a user who finished the setup left it: `modelFile` installed
    // and chosen under its catalogue name, German recognition, no smoothing.
    bool prepareForDictation(const QString& modelFile, const QString& catalogueName);

    // defaults.json as a user's earlier session left it.
    bool writeDefaults(const nlohmann::json& values);
    // Puts `file` into the data folder under a catalogue name: a hard link
    // when both lie on one file system, else a copy that keeps its holes.
    bool installModel(const QString& file, const QString& catalogueName);

    // By default a run is a returning user's: start() marks the setup as done
    // (over whatever writeDefaults wrote), so the assistant does not open and
    // take the focus. A new user's run leaves defaults.json as it is.
    void setNewUser(bool newUser) { newUser_ = newUser; }

    bool start(const QString& binary);
    // Set up and in its event loop: its windows answer the window manager.
    bool waitUntilUp(int limitMs);
    // SIGTERM, as the desktop's log-out sends it; true once it ended with
    // status 0 (a crash on the way out fails every test that quits it).
    bool quit(int limitMs);
    bool running() const;
    // Its exit status once it ended by itself; none while it runs or when a
    // signal or a crash ended it.
    std::optional<int> exitStatus() const;
    qint64 pid() const;
    // Everything it printed so far.
    QString output();

    // A JSON file of the data folder; none when missing or not JSON.
    std::optional<nlohmann::json> readJson(const QString& name) const;
    // Recordings still in the temporary folder.
    QStringList recordingsInProgress() const;
    // The diagnostic log's lines.
    QStringList diagLog() const;

private:
    QString home_;
    QProcessEnvironment environment_;
    std::unique_ptr<QProcess> process_;
    QString output_;
    bool newUser_ = false;
};

// Whether a server listens on the loopback port (the speech server opens its
// port only once its model is loaded).
bool listening(quint16 port);

} // namespace sagwerk::test
