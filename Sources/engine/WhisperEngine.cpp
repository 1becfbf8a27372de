#include "engine/WhisperEngine.h"

#include "engine/Models.h"
#include "platform/PeerOwner.h"
#include "stores/Paths.h"
#include "stores/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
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

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The text of a recording is a few kilobytes; a server that sends without
// end is cut off here (the transfer then fails).
constexpr qsizetype answerLimit = 4 << 20;

size_t appendTo(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<QByteArray*>(target);
    const auto length = static_cast<qsizetype>(size * count);
    if (body->size() + length > answerLimit)
        return 0;
    body->append(data, length);
    return size * count;
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
    }
};

// Settings every request to our server shares.
void configure(CURL* curl, const QByteArray& url, long timeoutMs) {
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A proxy from the environment must not see the loopback traffic.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
}

bool isExecutableFile(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    return ::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(encoded.constData(), X_OK) == 0;
}

EngineError urlError(int code) {
    QString message;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        message = QStringLiteral("Es konnte keine Verbindung zum Server hergestellt werden.");
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        message = QStringLiteral("Die Netzwerkverbindung wurde unterbrochen.");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        message = QStringLiteral("Zeitüberschreitung bei der Anforderung.");
        break;
    default:
        message = QStringLiteral("Ein unbekannter Netzwerkfehler ist aufgetreten.");
        break;
    }
    return {QStringLiteral("urlError(%1: %2)")
                .arg(code)
                .arg(QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)))),
            message};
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

// Starts a program with standard input and output on the null device and
// standard error on `errorFd`; nothing else of ours is inherited.
pid_t spawn(const QString& program, const QStringList& arguments, int errorFd, int& error) {
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Sockets and files of the program (a listening socket above all) must
    // not live on in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

} // namespace

// A launched server. Only this object reaps the process, so its id cannot be
// reused while it is not known to have exited.
class WhisperEngine::Child {
public:
    explicit Child(pid_t pid)
        : pid_(pid) {}

    pid_t pid() const { return pid_; }

    bool isRunning() {
        std::lock_guard guard(mutex_);
        return !reapLocked(false);
    }

    // SIGTERM lets the server stop gracefully; one that hangs is killed.
    void terminate() {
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

WhisperEngine::WhisperEngine(Options options)
    : options_(std::move(options)) {
    initCurl();
}

WhisperEngine::~WhisperEngine() {
    terminateServer();
    std::vector<std::future<void>> tasks;
    {
        std::lock_guard guard(tasksMutex_);
        tasks.swap(tasks_);
    }
    tasks.clear(); // waits for each
}

void WhisperEngine::start() {
    runInBackground([this] {
        if (auto error = ensureRunning(); error && !stopping_)
            SystemLog::write(QStringLiteral("sag-werk: ") + error->message);
    });
}

void WhisperEngine::restart() {
    runInBackground([this] {
        shutDownServer();
        if (auto error = ensureRunning(); error && !stopping_)
            SystemLog::write(QStringLiteral("sag-werk: ") + error->message);
    });
}

void WhisperEngine::terminateServer() {
    stopping_ = true;
    {
        std::lock_guard guard(stopMutex_);
        stopSignal_.notify_all();
    }
    // A cut upload must not count as a lost connection worth a new server.
    transfers_.abort();
    std::lock_guard guard(lock_);
    if (process_)
        process_->terminate();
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

QByteArray WhisperEngine::base() const {
    return QByteArray("http://") + loopback + ':' + QByteArray::number(options_.port) + '/';
}

bool WhisperEngine::isUp() const {
    CurlHandle curl;
    if (!curl.handle)
        return false;
    configure(curl.handle, base(), probeTimeoutMs);
    transfers_.attach(curl.handle);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, discard);
    return curl_easy_perform(curl.handle) == CURLE_OK;
}

namespace {

// Checked after the connection stands and before a byte of the request is
// sent: only a server of our own user gets the recording.
struct PeerCheck {
    const PeerOwner* owner = nullptr;
    QString refusal;

    static int run(void* self, char*, char*, int serverPort, int clientPort) {
        auto* check = static_cast<PeerCheck*>(self);
        const QString where = QStringLiteral("der Server auf Port %1").arg(serverPort);
        const std::optional<uid_t> owner =
            check->owner ? check->owner->serverOwner(static_cast<std::uint16_t>(serverPort),
                                                     static_cast<std::uint16_t>(clientPort))
                         : std::nullopt;
        if (!owner) {
            check->refusal =
                QStringLiteral("Aufnahme nicht gesendet: Besitzer von %1 nicht feststellbar.").arg(where);
            return CURL_PREREQFUNC_ABORT;
        }
        if (*owner != ::getuid()) {
            check->refusal =
                QStringLiteral("Aufnahme nicht gesendet: %1 gehört einem anderen Benutzer (uid %2).")
                    .arg(where)
                    .arg(*owner);
            return CURL_PREREQFUNC_ABORT;
        }
        return CURL_PREREQFUNC_OK;
    }
};

} // namespace

WhisperEngine::Answer WhisperEngine::post(const Request& request) const {
    Answer answer;
    CurlHandle curl;
    if (!curl.handle) {
        answer.curlCode = CURLE_FAILED_INIT;
        return answer;
    }
    configure(curl.handle, base() + "inference", uploadTimeoutMs);
    transfers_.attach(curl.handle);
    const QByteArray contentType = "Content-Type: multipart/form-data; boundary=" + request.boundary;
    curl.headers = curl_slist_append(curl.headers, contentType.constData());
    // The body goes at once, without waiting for a "100 Continue".
    curl.headers = curl_slist_append(curl.headers, "Expect:");
    curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
    curl_easy_setopt(curl.handle, CURLOPT_POST, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDS, request.body.constData());
    curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &answer.body);

    PeerCheck check{options_.peerOwner.get(), {}};
    curl_easy_setopt(curl.handle, CURLOPT_PREREQFUNCTION, &PeerCheck::run);
    curl_easy_setopt(curl.handle, CURLOPT_PREREQDATA, &check);

    const CURLcode result = curl_easy_perform(curl.handle);
    if (!check.refusal.isEmpty()) {
        answer.refusal = check.refusal;
        answer.curlCode = result;
        return answer;
    }
    if (result != CURLE_OK) {
        answer.curlCode = result;
        return answer;
    }
    curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &answer.status);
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

Result<WhisperEngine::Launch> WhisperEngine::launchIfNeeded() {
    // Held across the launch, so concurrent callers start one child only.
    std::lock_guard guard(lock_);
    if (process_ && process_->isRunning())
        return Launch{process_, false};
    // A task still running at quit must not leave a server behind.
    if (stopping_)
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
    int error = 0;
    const pid_t pid = spawn(binary, arguments(model), logFd, error);
    if (logFd >= 0)
        ::close(logFd);
    if (pid < 0) {
        SystemLog::write(QStringLiteral("sag-werk: Server-Start fehlgeschlagen: ") +
                         QString::fromLocal8Bit(std::strerror(error)));
        return crashed();
    }
    process_ = std::make_shared<Child>(pid);
    loadedModel_ = model;
    return Launch{process_, true};
}

std::optional<EngineError> WhisperEngine::ensureRunning() {
    if (stopping_)
        return cancelled();
    if (isUp()) {
        if (ownsServer(selectedModel()))
            return std::nullopt;
        // Not ours, or ours with another model.
        shutDownServer();
    }
    auto launched = launchIfNeeded();
    if (auto* error = std::get_if<EngineError>(&launched))
        return *error;
    Launch launch = std::get<Launch>(launched);

    const auto deadline = Clock::now() + launchDeadline;
    for (;;) {
        if (isUp())
            return std::nullopt;
        if (!launch.child->isRunning()) {
            // A child killed a moment ago stops answering before its exit
            // can be seen; it was not this call's launch, so replace it.
            if (!launch.fresh) {
                launched = launchIfNeeded();
                if (auto* error = std::get_if<EngineError>(&launched))
                    return *error;
                launch = std::get<Launch>(launched);
                continue;
            }
            return crashed();
        }
        if (Clock::now() > deadline)
            return unreachable();
        if (!sleep(pollIntervalMs))
            return cancelled();
    }
}

void WhisperEngine::shutDownServer() {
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
    int error = 0;
    const QStringList pkill{QStringLiteral("-U"), QString::number(::getuid()), QStringLiteral("-f"),
                            QStringLiteral("whisper-server .*--port %1").arg(options_.port)};
    const pid_t pid = spawn(QStringLiteral("/usr/bin/pkill"), pkill, -1, error);
    if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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
        const Answer answer = post(request);
        if (stopping_)
            return cancelled();
        if (!answer.refusal.isEmpty()) {
            SystemLog::write(QStringLiteral("sag-werk: ") + answer.refusal);
            return unreachable();
        }
        if (answer.curlCode != CURLE_OK) {
            if (retryAvailable && isLostConnection(answer.curlCode)) {
                SystemLog::write(QStringLiteral("sag-werk: Verbindung zum Server verloren, neuer Versuch"));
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

void WhisperEngine::runInBackground(std::function<void()> task) {
    std::lock_guard guard(tasksMutex_);
    std::erase_if(tasks_, [](const std::future<void>& done) {
        return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    tasks_.push_back(std::async(std::launch::async, std::move(task)));
}

bool WhisperEngine::sleep(int milliseconds) {
    std::unique_lock guard(stopMutex_);
    return !stopSignal_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                 [this] { return stopping_.load(); });
}

} // namespace sagwerk
