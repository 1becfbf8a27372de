#pragma once

#include "stores/Config.h"

#include <QObject>
#include <functional>
#include <optional>

namespace sagwerk {

// The live configuration of the process, with the guard that stops saving
// while config.json is broken. Main thread only.
class ConfigStore final : public QObject {
    Q_OBJECT

public:
    // A store over Config::url(); shared() is the process's one instance.
    ConfigStore();
    static ConfigStore& shared();

    const Config& config() const { return config_; }
    const std::optional<QString>& brokenReason() const { return brokenReason_; }

    // Re-reads config.json and publishes only when the value changed.
    void reload();

    // The one way to edit: reload, change a copy, save it unless broken, publish it.
    void update(const std::function<void(Config&)>& change);

    // Keeps the broken file beside earlier copies (config.defekt.json,
    // config.defekt-2.json, …) and writes the live value; when it cannot be
    // kept, or the write fails, the file stays and so does the mark.
    void resetBrokenFile();

    // brokenReason while config.json decodes but is read-only.
    static const QString readOnlyReason;

signals:
    // Emitted on every assignment.
    void configChanged();
    void brokenReasonChanged();

private:
    void setConfig(const Config& config);
    void setBrokenReason(std::optional<QString> reason);

    Config config_;
    std::optional<QString> brokenReason_;
};

} // namespace sagwerk
