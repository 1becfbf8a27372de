#include "stores/ConfigStore.h"

#include "stores/StoreFiles.h"
#include "stores/SystemLog.h"

#include <QFile>

namespace sagwerk {

const QString ConfigStore::readOnlyReason = QStringLiteral("Die Datei ist schreibgeschützt.");

ConfigStore::ConfigStore() {
    StoreFiles::removeStaleTemporaries(Config::url());
    Config::ensureExists();
    reload();
}

ConfigStore& ConfigStore::shared() {
    // Lives for the whole process; never torn down, so no exit-order surprises.
    static ConfigStore* const store = new ConfigStore;
    return *store;
}

void ConfigStore::reload() {
    Config fresh;
    QFile file(Config::url());
    // A missing or unreadable file is not a broken one: the defaults apply.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            auto decoded = Config::decode(data);
            if (const auto* error = std::get_if<Config::DecodeError>(&decoded)) {
                const QString reason = Config::describe(*error);
                // The window reloads at every change of the file; one line per defect is enough.
                if (brokenReason_ == reason)
                    return;
                SystemLog::write(QStringLiteral("sag-werk: config.json fehlerhaft: ") + reason);
                setBrokenReason(reason);
                return;
            }
            fresh = std::get<Config>(std::move(decoded));
        }
    }
    // Unchanged values stay quiet so a reload does not redraw the pages.
    if (!(fresh == config_))
        setConfig(fresh);
    // A file the user made read-only is theirs to open up again: it is not
    // replaced, and the banner says that edits are not saved.
    if (Config::isReadOnly()) {
        if (brokenReason_ != readOnlyReason) {
            SystemLog::write(QStringLiteral("sag-werk: config.json schreibgeschützt; Änderungen werden nicht "
                                            "gespeichert"));
            setBrokenReason(readOnlyReason);
        }
        return;
    }
    if (brokenReason_)
        setBrokenReason(std::nullopt);
}

void ConfigStore::update(const std::function<void(Config&)>& change) {
    reload();
    Config copy = config_;
    change(copy);
    // Written before it is published: an observer may edit in turn (the context
    // card hides and saves its text), and that edit re-reads the file; writing
    // afterwards would put this copy over it. While broken the user's own text
    // stays on disk until they fix or reset it.
    if (!brokenReason_)
        Config::save(copy);
    setConfig(copy);
}

void ConfigStore::resetBrokenFile() {
    // The user's file goes only once it is kept, beside earlier copies.
    const StoreFiles::Contents contents = StoreFiles::read(Config::url());
    if (contents.exists && !StoreFiles::keepBroken(Config::url(), contents, QStringLiteral("zurückgesetzt")))
        return;
    if (Config::save(config_))
        setBrokenReason(std::nullopt);
}

void ConfigStore::setConfig(const Config& config) {
    config_ = config;
    emit configChanged();
}

void ConfigStore::setBrokenReason(std::optional<QString> reason) {
    brokenReason_ = std::move(reason);
    emit brokenReasonChanged();
}

} // namespace sagwerk
