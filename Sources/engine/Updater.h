#pragma once

#include "platform/Panels.h"
#include "stores/UserDefaults.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace sagwerk {

// Our own small updater: a feed address, a user-initiated check and an
// automatic-check flag.
class Updater final : public UpdateService {
public:
    inline static const Setting<QString> feedSetting{"updateFeedURL", QString()};
    inline static constexpr Setting<bool> automaticSetting{"updateAutomaticChecks", true};

    inline static const QString feedUnsetMessage = QStringLiteral("Es ist keine Update-Adresse eingestellt.");
    inline static const QString feedUnusableMessage = QStringLiteral(
        "Die Update-Adresse ist ungültig. Sie muss mit https:// und einem Servernamen beginnen.");

    static Updater& shared();
    static QString version();

    // True when the executable lies under the prefix it was installed to.
    static bool runsFromInstallPrefix();

    void start() override;
    void checkForUpdates() override;
    bool automaticallyChecks() const override;
    void setAutomaticallyChecks(bool on) override;

    bool isStarted() const { return started_; }

    // The address a check asks for the feed setting: an https address that
    // names a host, or a plain http one on this machine itself, which no one
    // on the network can intercept. None for anything else.
    static std::optional<QUrl> feedAddress(const QString& setting);

    // What a feed answer means for the running version.
    struct Offer {
        enum class Kind { invalid, current, newer };
        Kind kind = Kind::invalid;
        QString version;
        QUrl page; // only https addresses are offered
    };
    static Offer evaluate(const QByteArray& feedAnswer, const QString& runningVersion);

    // A feed is a few hundred bytes; a longer answer is no feed.
    static constexpr qint64 maxFeedBytes = 64 * 1024;
    // Fetches the feed; `done` gets its body on the main thread, or none when
    // the request failed or the answer is longer than maxFeedBytes.
    static void fetchFeed(const QUrl& feed, std::function<void(std::optional<QByteArray>)> done);
    // Quit: ends the checks under way at once (also one still looking up the
    // feed's host) and starts none afterwards.
    static void abortChecks();

private:
    bool started_ = false;
};

} // namespace sagwerk
