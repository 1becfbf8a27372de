/*
 * Fetches speech models and LLM runner models and keeps the maps of running jobs and errors that
 * the views show. Work runs on tasks_ threads, and each result comes back through post(), which
 * queues it to the object's own thread. Only there do progress_, errors_ and the runner's list
 * change and their signals fire. An entry in progress_ marks a running job and blocks a second one
 * for the same key. A speech model is written to a partial file, checked against its SHA-256 and
 * renamed into place. A runner pull that ends cleanly without a success line is judged by a later
 * refresh of the model list.
 */
#include "engine/ModelManager.h"

#include "engine/Controller.h"
#include "engine/Http.h"
#include "stores/Paths.h"

#include <QFile>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sagwerk {

namespace {

using Clock = std::chrono::steady_clock;

// Texts kept in errors_ by the failure paths; the prefixes are followed by a curl description, the
// runner's error text or the status.
const QString corruptMessage = QStringLiteral("Der Download ist beschädigt. Versuch es bitte noch mal.");
const QString saveFailedMessage = QStringLiteral("Speichern fehlgeschlagen.");
const QString downloadFailedPrefix = QStringLiteral("Download fehlgeschlagen: ");
const QString pullFailedPrefix = QStringLiteral("Laden fehlgeschlagen: ");
const QString pullUnfinishedMessage = QStringLiteral("Der Server hat das Laden nicht abgeschlossen.");
const QString pullStatusMessage = QStringLiteral("Der Server antwortete mit dem Status %1.");

// The views need no more than this many progress updates a second.
constexpr auto progressInterval = std::chrono::milliseconds(50);
// Bytes per read while hashing, from one buffer allocated per sha256 call.
constexpr std::size_t digestChunk = 8388608;
// Far above any real answer of the runner; a peer that sends more is cut off.
constexpr std::size_t maxTagsBody = 16 << 20;
// Cap on an unterminated line held by PullLines::take.
constexpr std::size_t maxPullLine = 1 << 20;

// The runner's model names, or none when the answer is not the expected list.
std::optional<QStringList> modelNames(const std::string& body) {
    try {
        // Without exceptions, malformed text parses to a discarded value, which fails is_object;
        // the catch turns anything else thrown into none as well.
        const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
        if (!answer.is_object())
            return std::nullopt;
        const auto models = answer.find("models");
        if (models == answer.end() || !models->is_array())
            return std::nullopt;
        QStringList names;
        for (const auto& entry : *models) {
            // A non-object entry rejects the whole answer, while an entry without a string name is
            // only skipped: {"models":[{"name":"a"},{}]} gives ["a"], {"models":["a"]} gives none.
            if (!entry.is_object())
                return std::nullopt;
            const auto name = entry.find("name");
            if (name != entry.end() && name->is_string())
                names << QString::fromStdString(name->get_ref<const std::string&>());
        }
        // An empty models array gives an empty list, which differs from none.
        return names;
    } catch (...) {
        return std::nullopt;
    }
}

// The lines of a pull's answer, handled as they arrive.
struct PullLines {
    // The bytes after the last newline so far, carried into the next piece.
    std::string pending;
    std::optional<QString> error; // the text of an "error" line
    bool succeeded = false;       // the runner's closing {"status":"success"} arrived
    std::function<void(double)> report;

    // False once the line ends the pull.
    bool handle(std::string_view line) {
        try {
            // A line that is not a JSON object is ignored and the pull goes on.
            const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
            if (!message.is_object())
                return true;
            if (const auto text = message.find("error"); text != message.end() && text->is_string()) {
                error = QString::fromStdString(text->get_ref<const std::string&>());
                // The error line ends handling; take then returns false without looking at the
                // rest.
                return false;
            }
            if (const auto status = message.find("status");
                status != message.end() && status->is_string() && *status == "success")
                succeeded = true;
            const auto total = message.find("total");
            const auto completed = message.find("completed");
            if (total != message.end() && total->is_number() && completed != message.end() &&
                completed->is_number()) {
                // completed 250 of total 1000 reports 0.25; a total of zero or below reports
                // nothing, and completed above total is clamped to 1.0.
                const double whole = total->get<double>();
                if (whole > 0)
                    report(std::clamp(completed->get<double>() / whole, 0.0, 1.0));
            }
        } catch (...) {
        }
        // Any other line, including one whose fields throw, keeps the pull going.
        return true;
    }

    // A piece of the answer as it arrives; false once a line ends the pull.
    bool take(std::string_view piece) {
        pending.append(piece);
        std::size_t start = 0;
        // Each complete line is handled and start moves past its newline: for "a\nb\nc" the lines
        // "a" and "b" are handled, start ends at 4, and the erase below keeps "c".
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            if (!handle(std::string_view(pending).substr(start, end - start)))
                return false;
        }
        pending.erase(0, start);
        // A line this long is nothing the runner sends; drop it rather than grow.
        if (pending.size() > maxPullLine)
            pending.clear();
        return true;
    }
};

// The result of unlink is ignored, so a missing file is no failure.
void removeFile(const QString& path) {
    ::unlink(QFile::encodeName(path).constData());
}

} // namespace

ModelManager::ModelManager(QObject* parent)
    : QObject(parent) {}

ModelManager::~ModelManager() {
    shutdown();
}

ModelManager& ModelManager::shared() {
    // The instance is allocated once and never deleted, so it lives until the process ends.
    static ModelManager* const manager = new ModelManager();
    return *manager;
}

// --- Threads ------------------------------------------------------------

void ModelManager::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            // A result queued before shutdown but run after it is dropped, so a finished worker
            // cannot touch the maps again.
            if (!tasks_.stopping())
                fn();
        },
        Qt::QueuedConnection);
}

void ModelManager::shutdown() {
    tasks_.abort();
    // Jobs cut off by abort post nothing, so their entries are cleared here; the signal fires only
    // if some were running.
    if (!progress_.isEmpty()) {
        progress_.clear();
        emit progressChanged();
    }
}

void ModelManager::removeLeftoverDownloads() {
    const QByteArray folder = QFile::encodeName(Paths::dataDirectory());
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return;
    const int fd = ::dirfd(directory);
    const std::string_view suffix = ".bin.download";
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        // The name must be longer than the suffix: a file named just ".bin.download" is kept.
        if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
            continue;
        // Only our own plain files; unlinkat never follows a link.
        struct stat info {};
        // Symbolic links, directories and other non-regular entries are left in place.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(directory);
}

void ModelManager::setProgress(const QString& key, double fraction) {
    const auto entry = progress_.find(key);
    // A report posted after finish removed the key cannot bring the entry back; an unchanged value
    // emits nothing.
    if (entry == progress_.end() || *entry == fraction)
        return;
    *entry = fraction;
    emit progressChanged();
}

// --- Speech models ------------------------------------------------------

void ModelManager::download(const WhisperModel& model) {
    // A second request while the model is downloading is ignored.
    if (tasks_.stopping() || progress_.contains(model.id))
        return;
    progress_.insert(model.id, 0.0);
    errors_.remove(model.id);
    emit progressChanged();
    emit errorsChanged();

    const QString address = UserDefaults::standard().value(baseURLSetting) + model.id;
    // transferFloor_ is copied as the job starts, so the worker never reads the member. If run
    // refuses the job, it ends at once with the failed-init description.
    if (!tasks_.run([this, model, address, floor = transferFloor_] { transfer(model, address, floor); }))
        finish(model, downloadFailedPrefix + Http::describe(CURLE_FAILED_INIT));
}

void ModelManager::transfer(const WhisperModel& model, const QString& address, TransferFloor floor) {
    const QString partial = model.path() + QStringLiteral(".download");
    // Removes the partial file on the worker and records the message on the owner thread.
    const auto fail = [&](const QString& message) {
        removeFile(partial);
        post([this, model, message] { finish(model, message); });
    };

    const Http::Url url = Http::parse(address);
    if (!url)
        return fail(downloadFailedPrefix + Http::describe(CURLE_URL_MALFORMAT));

    Paths::ensureDataDirectory();
    // A leftover partial file would make the O_EXCL open fail, so it goes first.
    removeFile(partial);
    const int fd =
        ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(saveFailedMessage);

    std::int64_t written = 0;
    bool writeFailed = false;
    // Written bytes over the catalogue size, which is also the only size the
    // server may announce.
    const auto fraction = [&] {
        // With a catalogue size of 1000 and 250 written, this gives 0.25; a size of zero or below
        // always gives 0.
        return model.bytes <= 0
                   ? 0.0
                   : std::min(1.0, static_cast<double>(written) / static_cast<double>(model.bytes));
    };
    const auto report = [this, id = model.id](double value) {
        post([this, id, value] { setProgress(id, value); });
    };
    // The epoch start makes the first chunk report at once.
    Clock::time_point lastReport{};

    Http::Request request;
    request.url = url;
    // Model repositories answer with a redirect to their file hosts.
    request.redirects = Http::Redirects::keepingHttps;
    request.connectTimeoutSeconds = 30;
    // A mirror that stalls or trickles for a minute has failed.
    request.floor = {floor.bytesPerSecond, floor.seconds};
    request.bufferBytes = 256L * 1024;
    // The catalogue knows the exact size: anything else is not the model, and
    // an endless answer must not fill the disk.
    request.maxBytes = model.bytes;
    request.exactSize = true;
    // Returning false ends the transfer; writeFailed tells a disk failure from a network one.
    request.onData = [&](std::string_view chunk) {
        if (!Paths::writeAll(fd,
                             QByteArray::fromRawData(chunk.data(), static_cast<qsizetype>(chunk.size())))) {
            writeFailed = true;
            return false;
        }
        written += static_cast<std::int64_t>(chunk.size());
        const auto now = Clock::now();
        // At most one progress post per progressInterval; the rest are skipped.
        if (now - lastReport >= progressInterval) {
            lastReport = now;
            report(fraction());
        }
        return true;
    };
    const Http::Response response = Http::perform(request, tasks_.token());
    // One last report after the transfer, so the view shows the final bytes.
    if (response.arrived())
        report(fraction());
    const bool closed = ::close(fd) == 0;

    // On shutdown nothing is posted: shutdown already cleared the progress.
    if (tasks_.stopping()) {
        removeFile(partial);
        return;
    }
    // The first check that holds picks the message: an over-long answer, then a failed write or
    // close, then a transfer failure.
    if (response.tooLong)
        return fail(corruptMessage);
    if (writeFailed || (response.arrived() && !closed))
        return fail(saveFailedMessage);
    if (!response.arrived())
        return fail(downloadFailedPrefix + Http::describe(response.code));

    // The check is background work; it yields to what the user is doing.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    std::atomic_bool stopped{false};
    // Sets the flag when the job's stop is requested; sha256 checks it between chunks.
    const std::stop_callback onStop(tasks_.token(), [&stopped] { stopped = true; });
    const std::optional<QString> digest = sha256(partial, &stopped);
    if (stopped) {
        removeFile(partial);
        return;
    }
    // The digest is lowercase hex compared exactly, so a catalogue hash in capitals never matches.
    if (!digest || *digest != model.sha256)
        return fail(corruptMessage);
    // One rename in the same folder: the installed model is replaced whole or
    // not at all.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(model.path()).constData()) != 0)
        return fail(saveFailedMessage);
    // select runs before finish, so the model is chosen by the time the view sees the job end.
    post([this, model] {
        select(model);
        finish(model, std::nullopt);
    });
}

void ModelManager::select(const WhisperModel& model) {
    UserDefaults& defaults = UserDefaults::standard();
    // A model is chosen only when none is chosen yet or it is the chosen one already; another
    // choice of the user is kept. After setting it, the engine restarts if a controller exists.
    if (defaults.get<QString>(WhisperModel::selectedSetting.key) && !(WhisperModel::selected() == model))
        return;
    defaults.set(WhisperModel::selectedSetting.key, model.id.toStdString());
    if (Controller* controller = Controller::instance())
        controller->restartEngine();
}

void ModelManager::finish(const WhisperModel& model, const std::optional<QString>& error) {
    progress_.remove(model.id);
    if (error)
        errors_.insert(model.id, *error);
    else
        errors_.remove(model.id);
    emit progressChanged();
    emit errorsChanged();
}

std::optional<QString> ModelManager::sha256(const QString& path, const std::atomic_bool* stop) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // With nothrow, a failed allocation leaves the buffer null, which makes ok false and the
    // result none.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[digestChunk]);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = buffer && context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    while (ok) {
        // The stop flag is checked before each read, so a stop waits one chunk at most.
        if (stop && stop->load()) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(fd, buffer.get(), digestChunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error ends the file; the digest then does not match.
        if (n <= 0)
            break;
        ok = EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    QString hex;
    hex.reserve(static_cast<qsizetype>(length) * 2);
    // Two lowercase hex digits per byte: the 32 bytes of SHA-256 give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += QLatin1String(pair, 2);
    }
    return hex;
}

// --- The LLM runner -----------------------------------------------------

void ModelManager::refreshOllama(const QString& endpoint) {
    // An endpoint that does not form a valid address is ignored.
    if (tasks_.stopping() || !Http::parse(endpoint + QStringLiteral("/api/tags")))
        return;
    // One refresh at a time: requests during one collapse into pendingRefresh_, and only the
    // latest endpoint is kept.
    if (refreshing_) {
        pendingRefresh_ = endpoint;
        return;
    }
    startRefresh(endpoint);
}

void ModelManager::startRefresh(const QString& endpoint) {
    refreshing_ = true;
    // Refreshes are numbered in start order; the numbers tie unconfirmed pulls to a refresh that
    // began after the pull ended.
    const std::uint64_t number = ++refreshesStarted_;
    const bool started = tasks_.run([this, endpoint, number] {
        std::optional<QStringList> names;
        Http::Request request;
        request.url = Http::parse(endpoint + QStringLiteral("/api/tags"));
        // Polled every 3 s: a runner that does not answer must not pile requests up.
        request.timeoutMs = 2000;
        request.maxBytes = maxTagsBody;
        const Http::Response response = Http::perform(request, tasks_.token());
        // Without an answer, or with an unreadable one, names stays none.
        if (response.arrived())
            names = modelNames(response.body);
        post([this, names, number] { refreshed(names, number); });
    });
    // A refused job posts nothing, so the flag is cleared here.
    if (!started)
        refreshing_ = false;
}

void ModelManager::refreshed(std::optional<QStringList> names, std::uint64_t number) {
    refreshing_ = false;
    bool failed = false;
    for (auto it = unconfirmedPulls_.begin(); it != unconfirmedPulls_.end();) {
        // A pull ending while refresh 4 runs is stored as 5; refresh 4's result skips it and
        // refresh 5 decides.
        if (it.value() > number) {
            ++it;
            continue;
        }
        // A pull whose model is missing from this answer is reported as not completed by the
        // runner.
        if (!LLMModel::listed(names, it.key())) {
            errors_.insert(it.key(), pullFailedPrefix + pullUnfinishedMessage);
            failed = true;
        }
        // Judged pulls are removed either way, so each is checked only once.
        it = unconfirmedPulls_.erase(it);
    }
    // The signal fires only when the list, or whether there is one, changed.
    if (ollamaModels_ != names) {
        ollamaModels_ = std::move(names);
        emit ollamaModelsChanged();
    }
    if (failed)
        emit errorsChanged();
    // A refresh asked for while this one ran starts now.
    if (pendingRefresh_) {
        const QString endpoint = *pendingRefresh_;
        pendingRefresh_.reset();
        refreshOllama(endpoint);
    }
}

void ModelManager::pull(const QString& model, const QString& endpoint) {
    if (tasks_.stopping() || progress_.contains(model) ||
        !Http::parse(endpoint + QStringLiteral("/api/pull")))
        return;
    progress_.insert(model, 0.0);
    errors_.remove(model);
    // A new pull drops any earlier unconfirmed mark for the model.
    unconfirmedPulls_.remove(model);
    emit progressChanged();
    emit errorsChanged();

    std::string body;
    try {
        // dump throws on text that is not valid UTF-8; the body then stays empty.
        body = nlohmann::json{{"model", model.toStdString()}, {"stream", true}}.dump();
    } catch (...) {
        body.clear();
    }
    if (!tasks_.run([this, model, endpoint, body] { pullStream(model, endpoint, body); }))
        pullEnded(model, endpoint, pullFailedPrefix + Http::describe(CURLE_FAILED_INIT), false);
}

void ModelManager::pullStream(const QString& model, const QString& endpoint, const std::string& body) {
    PullLines lines;
    lines.report = [this, model](double fraction) {
        post([this, model, fraction] { setProgress(model, fraction); });
    };

    Http::Request request;
    request.url = Http::parse(endpoint + QStringLiteral("/api/pull"));
    request.body = QByteArray::fromStdString(body);
    // The runner takes the body as it is; curl would label it a form.
    request.headers = {"Content-Type:"};
    // Pulls of several gigabytes take their time.
    request.timeoutMs = 3600L * 1000;
    // A false return from take ends the transfer on an error line.
    request.onData = [&lines](std::string_view piece) { return lines.take(piece); };
    const Http::Response response = Http::perform(request, tasks_.token());
    if (tasks_.stopping())
        return;

    const CURLcode code = response.code;
    const long status = response.status;
    // A last line without a newline is handled only after a clean transfer without an error line.
    if (code == CURLE_OK && !lines.error && !lines.pending.empty())
        lines.handle(lines.pending);
    // An error line, a broken transfer and an error status are failures. A
    // clean end without the closing success line may still have brought
    // the model: the list afterwards tells.
    std::optional<QString> error;
    // An error line wins over a curl failure, and a curl failure over the status: a 404 without an
    // error line gives the status message.
    if (lines.error)
        error = pullFailedPrefix + *lines.error;
    else if (code != CURLE_OK)
        error = pullFailedPrefix + Http::describe(code);
    else if (status < 200 || status > 299)
        error = pullFailedPrefix + pullStatusMessage.arg(status);
    // A clean end without the success line leaves the outcome to the next refresh.
    const bool unconfirmed = !error && !lines.succeeded;
    post([this, model, endpoint, error, unconfirmed] { pullEnded(model, endpoint, error, unconfirmed); });
}

void ModelManager::pullEnded(const QString& model, const QString& endpoint,
                             const std::optional<QString>& error, bool unconfirmed) {
    progress_.remove(model);
    if (error)
        errors_.insert(model, *error);
    // refreshesStarted_ + 1 is the number of the next refresh to start, so a refresh already
    // running cannot judge this pull.
    if (unconfirmed)
        unconfirmedPulls_.insert(model, refreshesStarted_ + 1);
    emit progressChanged();
    if (error)
        emit errorsChanged();
    // Runs after every pull, so a new model shows up; the call starts a refresh or queues behind a
    // running one.
    refreshOllama(endpoint);
}

std::optional<QStringList> ModelManager::readModelList(const std::string& body) {
    return modelNames(body);
}

// Parses a whole pull answer with the same rules as pullStream, fed in pieces of chunk bytes: 10
// bytes with chunk 4 arrive as 4, 4 and 2, and a chunk of 0 counts as 1. The trailing line is
// handled unless an error line came first. pendingBytes is the count of bytes left after that.
ModelManager::PullAnswer ModelManager::readPullAnswer(std::string_view body, std::size_t chunk) {
    PullAnswer answer;
    PullLines lines;
    lines.report = [&answer](double fraction) { answer.fractions.push_back(fraction); };
    // Handed over in pieces, as the transfer delivers them.
    for (std::size_t at = 0; at < body.size(); at += std::max<std::size_t>(chunk, 1)) {
        if (!lines.take(body.substr(at, std::max<std::size_t>(chunk, 1))))
            break;
    }
    if (!lines.error && !lines.pending.empty())
        lines.handle(lines.pending);
    answer.error = lines.error;
    answer.pendingBytes = lines.pending.size();
    return answer;
}

} // namespace sagwerk
