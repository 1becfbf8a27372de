#include "engine/Updater.h"

#include "engine/Http.h"
#include "platform/Platform.h"
#include "platform/TaskGroup.h"
#include "platform/Workspace.h"
#include "stores/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QVersionNumber>

namespace sagwerk {

namespace {

constexpr double dayInSeconds = 24 * 60 * 60;

// The checks under way, each on a thread of its own. Qt's own network access
// is not used: its host lookups cannot be abandoned, and the process would
// wait for a hung one at exit. Never destroyed: the quit stops and joins it.
TaskGroup& checks() {
    static auto* shared = new TaskGroup("sag-werk.updates");
    return *shared;
}

std::optional<QByteArray> fetch(const QUrl& feed) {
    Http::Request request;
    request.url = Http::parse(feed.toString(QUrl::FullyEncoded));
    // A redirect leads to https only: a plain feed is allowed on this
    // machine, never out on the network.
    request.redirects = Http::Redirects::toHttps;
    // Fifteen seconds without an answer or without data end the check; the
    // size limit ends an answer that never stops.
    request.connectTimeoutSeconds = 15;
    request.floor = {1, 15};
    request.maxBytes = Updater::maxFeedBytes;
    const Http::Response response = Http::perform(request, checks().token());
    if (!response.succeeded())
        return std::nullopt;
    return QByteArray::fromStdString(response.body);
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
    const bool started = checks().run([feed, done] {
        std::optional<QByteArray> answer = fetch(feed);
        if (!checks().stopping())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, answer = std::move(answer)] { done(answer); },
                Qt::QueuedConnection);
    });
    if (!started && !checks().stopping())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done] { done(std::nullopt); }, Qt::QueuedConnection);
}

void Updater::abortChecks() {
    checks().abort();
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
