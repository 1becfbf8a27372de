#include "engine/Updater.h"

#include "engine/Http.h"
#include "engine/TransferAbort.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "stores/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QVersionNumber>

#include <curl/curl.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sagwerk {

namespace {

constexpr double dayInSeconds = 24 * 60 * 60;

// The checks under way, each on a thread of its own. Qt's own network access
// is not used: its host lookups cannot be abandoned, and the process would
// wait for a hung one at exit.
struct Checks {
    struct Check {
        std::thread thread;
        std::shared_ptr<std::atomic_bool> finished;
    };
    TransferAbort abort;
    std::mutex mutex;
    std::list<Check> running;
};

Checks& checks() {
    static auto* shared = new Checks;
    return *shared;
}

struct FeedBody {
    CURL* curl = nullptr;
    std::string data;
    bool tooLong = false;
};

size_t collectFeed(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<FeedBody*>(target);
    const size_t length = size * count;
    curl_off_t announced = -1;
    curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > Updater::maxFeedBytes ||
        body->data.size() + length > static_cast<size_t>(Updater::maxFeedBytes)) {
        body->tooLong = true;
        return 0;
    }
    body->data.append(data, length);
    return length;
}

std::optional<QByteArray> fetch(const QUrl& feed) {
    const Http::Url url = Http::parse(feed.toString(QUrl::FullyEncoded));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!url || !curl)
        return std::nullopt;
    CURL* handle = curl.get();
    FeedBody body;
    body.curl = handle;
    Http::configure(handle, url.get());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // A redirect leads to https only: a plain feed is allowed on this
    // machine, never out on the network.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Fifteen seconds without an answer or without data end the check; the
    // size limit ends an answer that never stops.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 15L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectFeed);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    checks().abort.attach(handle);
    long status = 0;
    if (curl_easy_perform(handle) != CURLE_OK || body.tooLong ||
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 ||
        status > 299)
        return std::nullopt;
    return QByteArray::fromStdString(body.data);
}

// Only an address of the given scheme that names a host: "https:///x" is
// valid for QUrl but leads nowhere.
bool isWebAddress(const QUrl& url, QLatin1String scheme) {
    return url.isValid() && url.scheme() == scheme && !url.host().isEmpty();
}

// The feed is a small JSON object: {"version": "1.2.0", "url": "https://…"}.
void check(bool userInitiated) {
    const QString setting = UserDefaults::standard().value(Updater::feedSetting);
    const std::optional<QUrl> feed = Updater::feedAddress(setting);
    if (!feed) {
        if (userInitiated)
            QMessageBox::information(nullptr, QStringLiteral("sag-werk"),
                                     setting.trimmed().isEmpty() ? Updater::feedUnsetMessage
                                                                 : Updater::feedUnusableMessage);
        return;
    }
    Updater::fetchFeed(*feed, [userInitiated](std::optional<QByteArray> answer) {
        const auto offer = answer ? Updater::evaluate(*answer, Updater::version()) : Updater::Offer{};
        switch (offer.kind) {
        case Updater::Offer::Kind::invalid:
            if (userInitiated)
                QMessageBox::warning(nullptr, QStringLiteral("sag-werk"),
                                     QStringLiteral("Die Suche nach Updates ist fehlgeschlagen."));
            return;
        case Updater::Offer::Kind::current:
            if (userInitiated)
                QMessageBox::information(nullptr, QStringLiteral("sag-werk"),
                                         QStringLiteral("sag-werk ist auf dem neuesten Stand."));
            return;
        case Updater::Offer::Kind::newer:
            break;
        }
        const auto choice =
            QMessageBox::question(nullptr, QStringLiteral("sag-werk"),
                                  QStringLiteral("sag-werk %1 ist verfügbar. Du hast %2. Zur Download-Seite?")
                                      .arg(offer.version, Updater::version()));
        if (choice == QMessageBox::Yes && platform().workspace)
            platform().workspace->openUrl(offer.page);
    });
}

} // namespace

void Updater::fetchFeed(const QUrl& feed, std::function<void(std::optional<QByteArray>)> done) {
    Http::initialize();
    Checks& all = checks();
    std::lock_guard guard(all.mutex);
    if (all.abort.aborted())
        return;
    all.running.remove_if([](Checks::Check& check) {
        if (!check.finished->load())
            return false;
        check.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic_bool>(false);
    try {
        std::thread thread([feed, done = std::move(done), finished] {
            std::optional<QByteArray> answer = fetch(feed);
            if (!checks().abort.aborted())
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [done, answer = std::move(answer)] { done(answer); },
                    Qt::QueuedConnection);
            finished->store(true);
        });
        all.running.push_back({std::move(thread), std::move(finished)});
    } catch (...) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }
}

void Updater::abortChecks() {
    Checks& all = checks();
    all.abort.abort();
    std::list<Checks::Check> running;
    {
        std::lock_guard guard(all.mutex);
        running.swap(all.running);
    }
    for (Checks::Check& check : running)
        check.thread.join();
}

std::optional<QUrl> Updater::feedAddress(const QString& setting) {
    const QUrl url(setting);
    if (isWebAddress(url, QLatin1String("https")))
        return url;
    if (!isWebAddress(url, QLatin1String("http")))
        return std::nullopt;
    const Http::Url parsed = Http::parse(url.toString(QUrl::FullyEncoded));
    if (parsed && Http::isLoopback(parsed.get()))
        return url;
    return std::nullopt;
}

Updater::Offer Updater::evaluate(const QByteArray& feedAnswer, const QString& runningVersion) {
    const QJsonObject answer = QJsonDocument::fromJson(feedAnswer).object();
    const QVersionNumber offered =
        QVersionNumber::fromString(answer.value(QStringLiteral("version")).toString());
    const QUrl page(answer.value(QStringLiteral("url")).toString());
    if (offered.isNull())
        return {};
    if (offered <= QVersionNumber::fromString(runningVersion))
        return {Offer::Kind::current, offered.toString(), {}};
    // The page opens in the browser: never over a plain connection.
    if (!isWebAddress(page, QLatin1String("https")))
        return {};
    return {Offer::Kind::newer, offered.toString(), page};
}

Updater& Updater::shared() {
    static Updater updater;
    return updater;
}

QString Updater::version() {
    return QStringLiteral(SAGWERK_VERSION);
}

bool Updater::runsFromInstallPrefix() {
    const QString prefix = QDir(QStringLiteral(SAGWERK_INSTALL_PREFIX)).canonicalPath();
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return !prefix.isEmpty() && executable.startsWith(prefix + QLatin1Char('/'));
}

void Updater::start() {
    if (started_)
        return;
    started_ = true;
    if (Scheduler* scheduler = platform().scheduler)
        scheduler->every(dayInSeconds, [this] {
            if (automaticallyChecks())
                check(false);
        });
}

void Updater::checkForUpdates() {
    check(true);
}

bool Updater::automaticallyChecks() const {
    return UserDefaults::standard().value(automaticSetting);
}

void Updater::setAutomaticallyChecks(bool on) {
    UserDefaults::standard().set(automaticSetting.key, on);
}

} // namespace sagwerk
