#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <set>
#include <vector>

namespace sagwerk {

struct HistoryEntry {
    QUuid id;
    QDateTime date;
    QString text;
    std::optional<QString> raw;
    std::optional<QString> error;
    std::optional<bool> hasAudio;

    bool operator==(const HistoryEntry&) const = default;
};

// What the engine needs of the dictation history.
class History {
public:
    virtual ~History() = default;

    virtual const std::vector<HistoryEntry>& entries() const = 0;
    virtual void add(const QString& text, const std::optional<QString>& raw, const std::optional<QString>& error,
                     const std::optional<QString>& audio) = 0;
    virtual void update(const QUuid& id, const QString& text, const std::optional<QString>& raw,
                        const std::optional<QString>& error) = 0;
    // The entry's kept recording, when it has one and the file exists.
    virtual std::optional<QString> audioURL(const HistoryEntry& entry) const = 0;
    // The newest entry without error and with text.
    virtual std::optional<QString> lastText() const = 0;

    // Ids being re-recognised right now.
    virtual const std::set<QUuid>& busy() const = 0;
    virtual void setBusy(const QUuid& id, bool busy) = 0;
};

// What the engine needs of the statistics.
class Statistics {
public:
    virtual ~Statistics() = default;

    virtual void record(const QString& text, std::optional<double> seconds, const std::optional<QString>& app,
                        const QDateTime& date) = 0;
    // The recording's length in seconds; none when it cannot be read.
    virtual std::optional<double> duration(const QString& audioPath) const = 0;
};

} // namespace sagwerk
