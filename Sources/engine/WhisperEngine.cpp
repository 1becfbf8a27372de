#include "engine/WhisperEngine.h"

#include "engine/Http.h"
#include "engine/Models.h"
#include "platform/PeerOwner.h"
#include "platform/SerialQueue.h"
#include "stores/Paths.h"
#include "stores/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sagwerk {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* loopback = "127.0.0.1";
constexpr long probeTimeoutMs = 1000;
constexpr long uploadTimeoutMs = 120 * 1000;
constexpr int pollIntervalMs = 300;
constexpr auto launchDeadline = std::chrono::seconds(90);
constexpr int shutdownProbes = 20;
constexpr int shutdownProbeIntervalMs = 150;
// How long a server may take to end after SIGTERM before it is killed.
constexpr auto terminateGrace = std::chrono::seconds(2);

// The text of a recording is a few kilobytes; a server that sends without
// end is cut off here (the transfer then fails).
constexpr std::int64_t answerLimit = 4 << 20;

bool isExecutableFile(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    return ::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(encoded.constData(), X_OK) == 0;
}

EngineError urlError(int code) {
    const auto curlCode = static_cast<CURLcode>(code);
    return {QStringLiteral("urlError(%1: %2)").arg(code).arg(QString::fromUtf8(curl_easy_strerror(curlCode))),
            Http::describe(curlCode, QStringLiteral("Ein unbekannter Netzwerkfehler ist aufgetreten."))};
}

EngineError fileError(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo::exists(path))
        return {
            QStringLiteral("fileNotFound"),
            QStringLiteral("Die Datei „%1“ konnte nicht geöffnet werden, da sie nicht existiert.").arg(name)};
    return {QStringLiteral("fileReadError"),
            QStringLiteral("Die Datei „%1“ konnte nicht geöffnet werden.").arg(name)};
}

EngineError cancelled() {
    return {QStringLiteral("cancelled"), QStringLiteral("Abgebrochen.")};
}

// A refused connection, or one lost while the request was under way: worth
// one more try after making sure the server runs.
bool isLostConnection(int code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR ||
           code == CURLE_GOT_NOTHING;
}

QString executableDirectory() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return QFileInfo(QFile::decodeName(QByteArray(buffer, length))).absolutePath();
}

struct Spawned {
    pid_t pid = -1;
    int error = 0; // errno of a failed fork or exec
};

// Starts a program with standard input and output on the null device and
// standard error on `errorFd`; nothing else of ours is inherited. With
// `endWithUs` the kernel kills the child when the calling thread ends (the
// thread, not the process, counts as the parent here).
Spawned spawn(const QString& program, const QStringList& arguments, int errorFd, bool endWithUs) {
    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    char** const environment = environ;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const int fileLimit = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 16));

    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {-1, errno};

    // No handler of ours may run in the child before its exec.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A parent gone before the request took effect sends no signal.
        if (endWithUs && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(errorFd >= 0 ? errorFd : null, STDERR_FILENO);
        // Sockets and files of the program (a listening socket above all)
        // must not live on in the child.
        if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = STDERR_FILENO + 1; fd < fileLimit; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), environment);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    Spawned spawned{pid, pid < 0 ? forkError : 0};
    if (pid > 0) {
        int error = 0;
        ssize_t got;
        do {
            got = ::read(report[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        if (got == sizeof error) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            spawned = {-1, error};
        }
    }
    ::close(report[0]);
    return spawned;
}

} // namespace

// A launched server. Only this object reaps the process, so its id cannot be
// reused while it is not known to have exited.
class WhisperEngine::Child {
public:
    explicit Child(pid_t pid)
        : pid_(pid) {}

    pid_t pid() const { return pid_; }

    // Ended on purpose (a model change, quit), not by a fault of its own.
    bool endedByUs() const { return endedByUs_; }

    bool isRunning() {
        std::lock_guard guard(mutex_);
        return !reapLocked(false);
    }

    // SIGTERM lets the server stop gracefully; one that hangs is killed.
    void terminate() {
        endedByUs_ = true;
        {
            std::lock_guard guard(mutex_);
            if (reapLocked(false))
                return;
            ::kill(pid_, SIGTERM);
        }
        const auto deadline = Clock::now() + terminateGrace;
        while (Clock::now() < deadline) {
            {
                std::lock_guard guard(mutex_);
                if (reapLocked(false))
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard guard(mutex_);
        if (reapLocked(false))
            return;
        ::kill(pid_, SIGKILL);
        reapLocked(true);
    }

private:
    // True once the process has exited.
    bool reapLocked(bool block) {
        if (exited_)
            return true;
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
        } while (result < 0 && errno == EINTR);
        // An error means the process is not (or no longer) our child.
        if (result == pid_ || result < 0)
            exited_ = true;
        return exited_;
    }

    const pid_t pid_;
    std::mutex mutex_;
    bool exited_ = false;
    std::atomic_bool endedByUs_{false};
};

EngineError WhisperEngine::badResponse(int status) {
    return {QStringLiteral("badResponse(%1)").arg(status),
            QStringLiteral("Spracherkennung meldet Fehler %1.").arg(status)};
}

EngineError WhisperEngine::binaryMissing() {
    return {QStringLiteral("binaryMissing"),
            QStringLiteral("Die Spracherkennung fehlt im App-Paket. Lade sag-werk bitte neu herunter.")};
}

EngineError WhisperEngine::modelMissing() {
    return {QStringLiteral("modelMissing"),
            QStringLiteral(
                "Das Sprachmodell fehlt. Du kannst es in den Einstellungen unter „Spracherkennung“ laden.")};
}

EngineError WhisperEngine::crashed() {
    return {QStringLiteral("crashed"),
            QStringLiteral(
                "Die Spracherkennung ist beim Start abgestürzt. Details stehen in whisper-server.log.")};
}

EngineError WhisperEngine::unreachable() {
    return {QStringLiteral("unreachable"), QStringLiteral("Spracherkennung antwortet nicht.")};
}

EngineError WhisperEngine::portTaken(std::uint16_t port) {
    return {QStringLiteral("portTaken(%1)").arg(port),
            QStringLiteral("Spracherkennung antwortet nicht: Port %1 ist vom Programm eines anderen "
                           "Benutzers belegt.")
                .arg(port)};
}

WhisperEngine::WhisperEngine(Options options)
    : options_(std::move(options))
    , launcher_(std::make_unique<SerialQueue>("sag-werk.launch")) {}

WhisperEngine::~WhisperEngine() {
    terminateServer();
}

void WhisperEngine::start() {
    tasks_.run([this] {
        if (auto error = ensureRunning(); error && !tasks_.stopping())
            SystemLog::write(QStringLiteral("sag-werk: ") + error->message);
    });
}

void WhisperEngine::restart() {
    const unsigned requested = launches_;
    tasks_.run([this, requested] {
        {
            std::lock_guard server(serverMutex_);
            // A server launched since the request already has the model
            // chosen then; it is not replaced a second time.
            if (launches_ == requested || !ownsServer(selectedModel()))
                shutDownLocked();
        }
        if (auto error = ensureRunning(); error && !tasks_.stopping())
            SystemLog::write(QStringLiteral("sag-werk: ") + error->message);
    });
}

void WhisperEngine::terminateServer() {
    // Ends the requests and the waits under way; a cut upload must not count
    // as a lost connection worth a new server.
    tasks_.stop();
    {
        std::lock_guard guard(lock_);
        if (process_)
            process_->terminate();
    }
    tasks_.wait();
}

std::optional<pid_t> WhisperEngine::serverPid() {
    std::lock_guard guard(lock_);
    if (process_ && process_->isRunning())
        return process_->pid();
    return std::nullopt;
}

QStringList WhisperEngine::binaries() {
    QStringList candidates;
    if (const QString beside = executableDirectory(); !beside.isEmpty())
        candidates << beside + QStringLiteral("/whisper-server");
    candidates << QStringLiteral("/usr/local/bin/whisper-server")
               << QStringLiteral("/usr/bin/whisper-server");
    QStringList existing;
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate))
            existing << candidate;
    }
    return existing;
}

QString WhisperEngine::logPath() {
    return Paths::dataDirectory() + QStringLiteral("/whisper-server.log");
}

QString WhisperEngine::threadCount(long activeCores) {
    return QString::number(std::clamp(activeCores, 1L, 8L));
}

QStringList WhisperEngine::arguments(const QString& model) const {
    return {QStringLiteral("-m"),     model,
            QStringLiteral("--host"), QString::fromLatin1(loopback),
            QStringLiteral("--port"), QString::number(options_.port),
            QStringLiteral("-t"),     threadCount(::sysconf(_SC_NPROCESSORS_ONLN)),
            QStringLiteral("-nt")};
}

WhisperEngine::Request WhisperEngine::makeRequest(const QByteArray& wav, const QString& language,
                                                  const QString& prompt, QByteArray boundary) {
    if (boundary.isEmpty())
        boundary = "diktat-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QByteArray body;
    body.reserve(wav.size() + 1024);
    const auto field = [&](const char* name, const QString& value) {
        body += "--" + boundary + "\r\n";
        body += QByteArray("Content-Disposition: form-data; name=\"") + name + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    };
    field("response_format", QStringLiteral("text"));
    field("temperature", QStringLiteral("0.0"));
    field("language", language);
    if (!prompt.isEmpty())
        field("prompt", prompt);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"diktat.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += wav;
    body += "\r\n--" + boundary + "--\r\n";
    return {boundary, body};
}

QString WhisperEngine::base() const {
    return QStringLiteral("http://%1:%2/").arg(QLatin1String(loopback)).arg(options_.port);
}

bool WhisperEngine::isUp() const {
    Http::Request request;
    request.url = Http::parse(base());
    request.timeoutMs = probeTimeoutMs;
    request.freshConnection = true;
    request.onData = [](std::string_view) { return true; };
    return Http::perform(request, tasks_.token()).arrived();
}

namespace {

// Checked after the connection stands and before a byte of the request is
// sent: only a server of our own user gets the recording.
struct PeerCheck {
    const PeerOwner* owner = nullptr;
    QString refusal;
    std::optional<uid_t> otherUser;

    bool allows(int serverPort, int clientPort) {
        const QString where = QStringLiteral("der Server auf Port %1").arg(serverPort);
        const std::optional<uid_t> user = owner ? owner->serverOwner(static_cast<std::uint16_t>(serverPort),
                                                                     static_cast<std::uint16_t>(clientPort))
                                                : std::nullopt;
        if (!user) {
            refusal =
                QStringLiteral("Aufnahme nicht gesendet: Besitzer von %1 nicht feststellbar.").arg(where);
            return false;
        }
        if (*user != ::getuid()) {
            otherUser = *user;
            refusal = QStringLiteral("Aufnahme nicht gesendet: %1 gehört einem anderen Benutzer (uid %2).")
                          .arg(where)
                          .arg(*user);
            return false;
        }
        return true;
    }
};

} // namespace

WhisperEngine::Answer WhisperEngine::post(const Request& request) const {
    Answer answer;
    PeerCheck check{options_.peerOwner.get(), {}, {}};
    Http::Request upload;
    upload.url = Http::parse(base() + QStringLiteral("inference"));
    upload.body = request.body;
    upload.headers = {"Content-Type: multipart/form-data; boundary=" + request.boundary};
    upload.timeoutMs = uploadTimeoutMs;
    upload.freshConnection = true;
    upload.maxBytes = answerLimit;
    upload.beforeSending = [&check](int serverPort, int clientPort) {
        return check.allows(serverPort, clientPort);
    };
    Http::Response response = Http::perform(upload, tasks_.token());
    answer.curlCode = response.code;
    if (!check.refusal.isEmpty()) {
        answer.refusal = check.refusal;
        answer.otherUser = check.otherUser;
        return answer;
    }
    if (response.code == CURLE_OK) {
        answer.status = response.status;
        answer.body = QByteArray::fromStdString(response.body);
    }
    return answer;
}

QString WhisperEngine::selectedModel() const {
    if (options_.model)
        return options_.model();
    return WhisperModel::selected().path();
}

bool WhisperEngine::ownsServer(const QString& model) {
    std::lock_guard guard(lock_);
    return process_ && process_->isRunning() && loadedModel_ == model;
}

Result<WhisperEngine::Launch> WhisperEngine::launch() {
    // Held across the launch, so quitting cannot miss a child being started.
    std::lock_guard guard(lock_);
    // A task still running at quit must not leave a server behind.
    if (tasks_.stopping())
        return cancelled();

    QString binary;
    const QStringList candidates = options_.binary.isEmpty() ? binaries() : QStringList{options_.binary};
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            binary = candidate;
            break;
        }
    }
    if (binary.isEmpty())
        return binaryMissing();

    const QString model = selectedModel();
    if (!QFileInfo::exists(model))
        return modelMissing();

    Paths::ensureDataDirectory();
    // The log belongs to the newest child.
    int logFd =
        ::open(QFile::encodeName(logPath()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Spawned spawned;
    launcher_->sync([&] { spawned = spawn(binary, arguments(model), logFd, true); });
    if (logFd >= 0)
        ::close(logFd);
    if (spawned.pid < 0) {
        SystemLog::write(QStringLiteral("sag-werk: Server-Start fehlgeschlagen: ") +
                         QString::fromLocal8Bit(std::strerror(spawned.error)));
        return crashed();
    }
    process_ = std::make_shared<Child>(spawned.pid);
    loadedModel_ = model;
    ++launches_;
    return Launch{process_, true};
}

Result<WhisperEngine::Launch> WhisperEngine::serverForSelectedModel() {
    std::lock_guard server(serverMutex_);
    if (ownsServer(selectedModel())) {
        std::lock_guard guard(lock_);
        return Launch{process_, false};
    }
    // Ours with another model, or a server that is not ours.
    bool ours = false;
    {
        std::lock_guard guard(lock_);
        ours = process_ && process_->isRunning();
    }
    if (ours || isUp())
        shutDownLocked();
    return launch();
}

std::optional<EngineError> WhisperEngine::ensureRunning() {
    const auto deadline = Clock::now() + launchDeadline;
    for (;;) {
        if (tasks_.stopping())
            return cancelled();
        if (Clock::now() > deadline)
            return unreachable();
        auto found = serverForSelectedModel();
        if (auto* error = std::get_if<EngineError>(&found))
            return *error;
        const Launch launch = std::get<Launch>(found);

        for (;;) {
            if (isUp())
                return std::nullopt;
            if (!launch.child->isRunning()) {
                // Ended for another model, or one that had died before this
                // call could see it: the selected model's server is due.
                if (launch.child->endedByUs() || !launch.fresh)
                    break;
                return crashed();
            }
            if (Clock::now() > deadline)
                return unreachable();
            if (!sleep(pollIntervalMs))
                return cancelled();
        }
    }
}

void WhisperEngine::shutDownServer() {
    std::lock_guard server(serverMutex_);
    shutDownLocked();
}

void WhisperEngine::shutDownLocked() {
    ++shutdowns_;
    std::shared_ptr<Child> taken;
    {
        std::lock_guard guard(lock_);
        taken = std::move(process_);
        process_.reset();
    }
    if (taken)
        taken->terminate();

    // Also ends a server left over from an earlier run of the program; only
    // our own user's, so another user's session keeps its server.
    const QStringList pkill{QStringLiteral("-U"), QString::number(::getuid()), QStringLiteral("-f"),
                            QStringLiteral("whisper-server .*--port %1").arg(options_.port)};
    const Spawned spawned = spawn(QStringLiteral("/usr/bin/pkill"), pkill, -1, false);
    if (spawned.pid > 0) {
        int status = 0;
        while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // The caller launches next, so the old server must have let go of the
    // port; the first silent probe shows that.
    for (int probe = 0; probe < shutdownProbes; ++probe) {
        if (!isUp())
            break;
        if (!sleep(shutdownProbeIntervalMs))
            break;
    }
}

Result<QString> WhisperEngine::transcribe(const QString& wavPath, const QString& language,
                                          const QString& prompt) {
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        return fileError(wavPath);
    const QByteArray wav = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fileError(wavPath);
    const Request request = makeRequest(wav, language, prompt);

    bool retryAvailable = true;
    for (;;) {
        if (auto error = ensureRunning())
            return *error;
        const unsigned shutdownsBefore = shutdowns_;
        const Answer answer = post(request);
        if (tasks_.stopping())
            return cancelled();
        if (!answer.refusal.isEmpty()) {
            SystemLog::write(QStringLiteral("sag-werk: ") + answer.refusal);
            if (answer.otherUser)
                return portTaken(options_.port);
            return unreachable();
        }
        if (answer.curlCode != CURLE_OK) {
            // A server we ended meanwhile (another model was chosen) is no
            // fault of the server's: that does not use up the retry.
            const bool endedByUs = shutdowns_ != shutdownsBefore;
            if ((retryAvailable || endedByUs) && isLostConnection(answer.curlCode)) {
                SystemLog::write(QStringLiteral("sag-werk: Verbindung zum Server verloren, neuer Versuch"));
                if (!endedByUs)
                    retryAvailable = false;
                continue;
            }
            return urlError(answer.curlCode);
        }
        if (answer.status == 200)
            return QString::fromUtf8(answer.body);
        return badResponse(static_cast<int>(answer.status));
    }
}

bool WhisperEngine::sleep(int milliseconds) {
    std::unique_lock guard(sleepMutex_);
    // Nothing but the stop ends the wait early.
    sleepSignal_.wait_for(guard, tasks_.token(), std::chrono::milliseconds(milliseconds),
                          [] { return false; });
    return !tasks_.stopping();
}

} // namespace sagwerk
