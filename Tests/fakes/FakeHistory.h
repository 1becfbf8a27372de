/*
 * Keeps history and statistics in memory for tests. FakeHistory answers reads from fields the test
 * fills (list, audio, busyIds) and logs each add and update call in added and updated without
 * touching list, so a test checks calls and state separately. FakeStats logs each record call, can
 * run a hook before recording or when a duration is asked, and returns one fixed duration for any
 * path.
 */
#pragma once

#include "stores/History.h"

#include <functional>
#include <map>

namespace sagwerk::test {

// The history in memory: entries are set by the test, changes are recorded.
class FakeHistory final : public History {
public:
    // The arguments of one add call, kept in call order.
    struct Added {
        QString text;
        std::optional<QString> raw;
        std::optional<QString> error;
        std::optional<QString> audio;
    };
    struct Updated {
        QUuid id;
        QString text;
        std::optional<QString> raw;
        std::optional<QString> error;
    };

    const std::vector<HistoryEntry>& entries() const override { return list; }
    void add(const QString& text, const std::optional<QString>& raw, const std::optional<QString>& error,
             const std::optional<QString>& audio) override {
        added.push_back({text, raw, error, audio});
    }
    void update(const QUuid& id, const QString& text, const std::optional<QString>& raw,
                const std::optional<QString>& error) override {
        updated.push_back({id, text, raw, error});
    }
    // Looks up by entry id only; an entry with no path in audio gets nullopt.
    std::optional<QString> audioURL(const HistoryEntry& entry) const override {
        auto it = audio.find(entry.id);
        return it == audio.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::optional<QString> lastText() const override {
        // Scans from the front, where push puts the newest entry, so the first one with text and
        // no error wins; an error entry on top is skipped.
        for (const auto& entry : list)
            if (!entry.error && !entry.text.isEmpty())
                return entry.text;
        return std::nullopt;
    }
    const std::set<QUuid>& busy() const override { return busyIds; }
    void setBusy(const QUuid& id, bool on) override {
        if (on)
            busyIds.insert(id);
        else
            busyIds.erase(id);
    }

    // A new entry at the top.
    HistoryEntry& push(const QString& text, std::optional<QString> error = std::nullopt) {
        HistoryEntry entry{
            QUuid::createUuid(), QDateTime::currentDateTime(), text, std::nullopt, std::move(error),
            std::nullopt};
        // Only entries without an error get the text copied into raw; error entries keep raw
        // empty.
        if (!entry.error)
            entry.raw = text;
        list.insert(list.begin(), entry);
        // The reference stops being valid at the next push, because inserting at the front of the
        // vector moves every element.
        return list.front();
    }

    std::vector<HistoryEntry> list;
    std::map<QUuid, QString> audio;
    std::set<QUuid> busyIds;
    std::vector<Added> added;
    std::vector<Updated> updated;
};

class FakeStats final : public Statistics {
public:
    struct Recorded {
        QString text;
        std::optional<double> seconds;
        std::optional<QString> app;
        QDateTime date;
    };

    void record(const QString& text, std::optional<double> seconds, const std::optional<QString>& app,
                const QDateTime& date) override {
        // The hook runs before this call is appended, so it sees recorded without it.
        if (onRecord)
            onRecord();
        recorded.push_back({text, seconds, app, date});
    }
    std::optional<double> duration(const QString& path) const override {
        if (onDuration)
            onDuration(path);
        // 2.5 seconds for any path unless the test changes it; nullopt makes the duration unknown.
        return durationValue;
    }

    std::vector<Recorded> recorded;
    std::optional<double> durationValue = 2.5;
    std::function<void(const QString&)> onDuration;
    std::function<void()> onRecord;
};

} // namespace sagwerk::test
