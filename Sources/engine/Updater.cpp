#include "engine/Updater.h"

#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>

namespace sagwerk {

namespace {

constexpr double dayInSeconds = 24 * 60 * 60;

QNetworkAccessManager& network() {
    static auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

// Only an http(s) address that names a host: "http:!/x" is valid for QUrl
// but leads nowhere.
bool isWebAddress(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

// The feed is a small JSON object: {"version": "1.2.0", "url": "https://…"}.
void check(bool userInitiated) {
    const QUrl feed(UserDefaults::standard().value(Updater::feedSetting));
    if (!isWebAddress(feed)) {
        if (userInitiated)
            QMessageBox::information(nullptr, QStringLiteral("sag-werk"),
                                     QStringLiteral("Es ist keine Update-Adresse eingestellt."));
        return;
    }
    Updater::fetchFeed(feed, [userInitiated](std::optional<QByteArray> answer) {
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
    QNetworkRequest request(feed);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network().get(request);
    // The transfer timeout fires only when nothing arrives: an endless answer
    // is cut off by its size. abort() ends the reply with an error.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxFeedBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxFeedBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() > maxFeedBytes)
            done(std::nullopt);
        else
            done(reply->readAll());
    });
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
    if (!isWebAddress(page))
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
