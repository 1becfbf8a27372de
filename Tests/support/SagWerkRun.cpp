/*
 * Runs the program under test as a child process in a home folder of its own. The constructor
 * points HOME and every XDG directory into that folder. The file helpers lay down a model,
 * defaults and config before start(), and the accessors read back what the run leaves. A run goes
 * start(), waitUntilUp(), then quit(), and the destructor terminates a process still running.
 */
#include "support/SagWerkRun.h"

#include "stores/Config.h"
#include "support/DesktopWindows.h"
#include "support/Eventually.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sagwerk::test {

namespace {

// Creates the folder with its parents, then sets owner-only access even when the folder already
// existed; false when either step fails.
bool makePrivateFolder(const QString& path) {
    return QDir().mkpath(path) &&
           QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

SagWerkRun::SagWerkRun(const QString& home)
    : home_(home)
    , environment_(QProcessEnvironment::systemEnvironment()) {
    // The runtime folder must exist, owner-only, before XDG_RUNTIME_DIR names it for the child.
    makePrivateFolder(runtimeDirectory());
    environment_.insert(QStringLiteral("HOME"), home_);
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), home_ + QStringLiteral("/.local/share"));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), home_ + QStringLiteral("/.cache"));
    environment_.insert(QStringLiteral("XDG_STATE_HOME"), home_ + QStringLiteral("/.local/state"));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    // Removed so that a value in the test runner's own environment never reaches the child.
    environment_.remove(QStringLiteral("SAGWERK_KEEP_RUNTIME_DIR"));
}

SagWerkRun::~SagWerkRun() {
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    // SIGTERM first so the program can shut down; kill only after 10 s without an exit.
    process_->terminate();
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

QString SagWerkRun::dataDirectory() const {
    return home_ + QStringLiteral("/.local/share/sag-werk");
}

QString SagWerkRun::settingsDirectory() const {
    return home_ + QStringLiteral("/.config/sag-werk");
}

QString SagWerkRun::runtimeDirectory() const {
    return home_ + QStringLiteral("/run");
}

QString SagWerkRun::audioDirectory() const {
    return dataDirectory() + QStringLiteral("/audio");
}

bool SagWerkRun::writeDefaults(const nlohmann::json& values) {
    // The folder is made private before the write; dump(2) writes indented JSON.
    return makePrivateFolder(settingsDirectory()) &&
           writeFile(settingsDirectory() + QStringLiteral("/defaults.json"),
                     QByteArray::fromStdString(values.dump(2)));
}

bool SagWerkRun::prepareForDictation(const QString& modelFile, const QString& catalogueName) {
    Config config;
    config.language = QStringLiteral("de");
    config.llm.enabled = false; // no LLM runner here
    // Each step runs only when the one before succeeded; the defaults mark the set-up as done and
    // name the model by its catalogue name.
    return installModel(modelFile, catalogueName) &&
           writeDefaults({{"setupCompleted", true}, {"whisperModel", catalogueName.toStdString()}}) &&
           writeFile(dataDirectory() + QStringLiteral("/config.json"), Config::encode(config));
}

bool SagWerkRun::installModel(const QString& file, const QString& catalogueName) {
    if (!makePrivateFolder(dataDirectory()))
        return false;
    const QString target = dataDirectory() + QLatin1Char('/') + catalogueName;
    // link() fails when the target exists, so a stale file goes first.
    QFile::remove(target);
    // A hard link shares the model's data without copying it. It fails across file systems, where
    // cp takes over, keeps holes sparse and gets up to a minute.
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), file, target});
    return copy.waitForFinished(60000) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
}

bool SagWerkRun::start(const QString& binary) {
    // Unless the run plays a new user, the first-run set-up is marked done so the program goes
    // straight to work.
    if (!newUser_) {
        const QString path = settingsDirectory() + QStringLiteral("/defaults.json");
        // Parsing without exceptions: a missing or malformed file yields a value that is not an
        // object, and an empty object replaces it; other defaults a test wrote are kept.
        auto values = nlohmann::json::parse(readFile(path).toStdString(), nullptr, false);
        if (!values.is_object())
            values = nlohmann::json::object();
        values["setupCompleted"] = true;
        if (!writeDefaults(values))
            return false;
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment_);
    // Standard output and error share one channel, so output() shows them interleaved.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(binary, {});
    return process_->waitForStarted(10000);
}

bool SagWerkRun::waitUntilUp(int limitMs) {
    // The condition also ends the wait when the process exits, and the final running() check turns
    // that into false. Each ping waits up to 100 ms, with the default 20 ms between polls.
    DesktopWindows windows;
    // Its windows show during the set-up; the event loop, and with it the
    // answer to a ping, starts only after it.
    return eventually([&] { return !running() || windows.answersPing(pid(), 100); }, limitMs) && running();
}

bool SagWerkRun::quit(int limitMs) {
    // A process never started or already gone counts as quit.
    if (!running())
        return true;
    ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
    // True only when the process exits within the limit with exit code 0; a crash gives no exit
    // status and so false.
    return eventually([&] { return !running(); }, limitMs) && exitStatus() == 0;
}

bool SagWerkRun::running() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

std::optional<int> SagWerkRun::exitStatus() const {
    // Empty while running, before start() and after a crash; only a normal exit has a code.
    if (running() || !process_ || process_->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_->exitCode();
}

qint64 SagWerkRun::pid() const {
    return process_ ? process_->processId() : 0;
}

QString SagWerkRun::output() {
    // readAll() empties the process buffer, so the text is kept here and each call returns
    // everything so far.
    if (process_)
        output_ += QString::fromLocal8Bit(process_->readAll());
    return output_;
}

std::optional<nlohmann::json> SagWerkRun::readJson(const QString& name) const {
    QFile file(dataDirectory() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto value = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    // Invalid JSON comes back discarded rather than throwing, and counts as no value.
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

QStringList SagWerkRun::recordingsInProgress() const {
    // File names, not paths, matching diktat-*.wav in the runtime folder.
    return QDir(runtimeDirectory()).entryList({QStringLiteral("diktat-*.wav")}, QDir::Files);
}

QStringList SagWerkRun::diagLog() const {
    // Empty lines are dropped.
    return QString::fromUtf8(readFile(dataDirectory() + QStringLiteral("/sag-werk.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool listening(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connection succeeds only when something listens on that loopback port; a refused connect
    // gives false.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace sagwerk::test
